#!/usr/bin/env node
// What the program's asset store keeps of dist/: every file but those of the top-level browser-only/
// folder (which the window never asks for), each as a Brotli stream of the highest quality, as the
// build's generator (tools/embed_assets.cpp) writes them. Run by hand, it prints them file by file,
// largest first: `node bench/stored-assets.mjs`.

import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { DIST_DIR } from "../tests/web-e2e/harness.mjs";

// The reference program's asset store, the figure the stored assets are held against.
export const REFERENCE_ASSET_BYTES = 398_122;
const BROWSER_ONLY = "browser-only";

/** [{ file, bytes, stored }] for every file the store keeps, largest stored first. */
export function storedAssets(root = DIST_DIR) {
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = path.join(dir, name);
      if (statSync(file).isDirectory()) {
        if (!(dir === root && name === BROWSER_ONLY)) walk(file);
        continue;
      }
      const content = readFileSync(file);
      const stored = zlib.brotliCompressSync(content, {
        params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
      }).length;
      files.push({ file: path.relative(root, file), bytes: content.length, stored });
    }
  };
  walk(root);
  return files.sort((a, b) => b.stored - a.stored);
}

export const storedAssetBytes = (root = DIST_DIR) => storedAssets(root).reduce((sum, f) => sum + f.stored, 0);

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const files = storedAssets();
  const total = files.reduce((sum, f) => sum + f.stored, 0);
  const n = (x) => x.toLocaleString("en").padStart(9);
  console.log(`   stored     bytes   file (dist/, Brotli as the asset store keeps it)`);
  for (const f of files) console.log(`${n(f.stored)} ${n(f.bytes)}   ${f.file}`);
  console.log(
    `${n(total)} ${n(files.reduce((s, f) => s + f.bytes, 0))}   total: ${(total / REFERENCE_ASSET_BYTES).toFixed(3)}x the reference ${REFERENCE_ASSET_BYTES.toLocaleString("en")} bytes`,
  );
}
