// Draws the program icon and writes every file made from it: icons/*.png, icons/icon.ico,
// icons/icon.icns and config/default_icon.cpp (the window's 32 x 32 RGBA pixels). The results
// are committed; run again after changing the picture:  node tools/make-icons.mjs
// With --check it writes nothing and fails when a committed file is not what the picture
// gives, or when the window's pixels differ from the decoded icons/32x32.png.
import { inflateSync } from "node:zlib";
import { writeFileSync, mkdirSync, readFileSync, existsSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

import { encodeIco, encodePng } from "./png-ico.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

// The picture in a 32-unit square: a navy rounded square holding three upright panes,
// brighter from left to right.
const NAVY = [15, 23, 42];
const CORNER_RADIUS = 6.55;
const PANES = [
  { x0: 8, x1: 12, colour: [56, 140, 200] },
  { x0: 14, x1: 18, colour: [89, 173, 226] },
  { x0: 20, x1: 24, colour: [121, 204, 246] },
];
const PANE_TOP = 8;
const PANE_BOTTOM = 24;
// Coverage this faint is dropped, so the corners read as cleanly cut rather than smudged.
const MIN_ALPHA = 8;
const SAMPLES = 32;

function insideSquare(x, y) {
  const r = CORNER_RADIUS;
  const cx = Math.min(Math.max(x, r), 32 - r);
  const cy = Math.min(Math.max(y, r), 32 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

function paneAt(x, y) {
  if (y < PANE_TOP || y >= PANE_BOTTOM) return undefined;
  return PANES.find((p) => x >= p.x0 && x < p.x1);
}

export function draw(size) {
  const rgba = new Uint8Array(size * size * 4);
  const unit = 32 / size;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let inside = 0;
      const sum = [0, 0, 0];
      for (let j = 0; j < SAMPLES; j++) {
        for (let i = 0; i < SAMPLES; i++) {
          const x = (px + (i + 0.5) / SAMPLES) * unit;
          const y = (py + (j + 0.5) / SAMPLES) * unit;
          if (!insideSquare(x, y)) continue;
          inside++;
          const c = paneAt(x, y)?.colour ?? NAVY;
          for (let k = 0; k < 3; k++) sum[k] += c[k];
        }
      }
      let alpha = Math.round((inside / (SAMPLES * SAMPLES)) * 255);
      if (alpha < MIN_ALPHA) alpha = 0;
      const o = (py * size + px) * 4;
      if (alpha === 0) continue; // fully transparent pixels stay 0,0,0,0
      for (let k = 0; k < 3; k++) rgba[o + k] = Math.round(sum[k] / inside);
      rgba[o + 3] = alpha;
    }
  }
  return rgba;
}

function icns(entries) {
  const parts = entries.map(({ type, data }) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, "ascii");
    h.writeUInt32BE(8 + data.length, 4);
    return Buffer.concat([h, data]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8);
  h.write("icns", 0, "ascii");
  h.writeUInt32BE(8 + body.length, 4);
  return Buffer.concat([h, body]);
}

function cppSource(rgba) {
  const lines = [];
  for (let i = 0; i < rgba.length; i += 16) lines.push("    " + Array.from(rgba.subarray(i, i + 16)).join(", ") + ",");
  return `// Written by tools/make-icons.mjs; the same picture as icons/32x32.png. Do not edit.
#include "config/default_icon.h"

namespace tarvo::config {

const std::array<std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> kDefaultIconRgba = {
${lines.join("\n")}
};

}  // namespace tarvo::config
`;
}

// The RGBA rows of an 8-bit RGBA PNG without filters, as this script writes them.
function decodePng(buf) {
  const size = buf.readUInt32BE(16);
  const idat = [];
  for (let o = 8; o < buf.length; ) {
    const len = buf.readUInt32BE(o);
    if (buf.toString("ascii", o + 4, o + 8) === "IDAT") idat.push(buf.subarray(o + 8, o + 8 + len));
    o += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const rgba = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    if (raw[y * (size * 4 + 1)] !== 0) throw new Error("unexpected PNG filter");
    raw.copy(rgba, y * size * 4, y * (size * 4 + 1) + 1, (y + 1) * (size * 4 + 1));
  }
  return rgba;
}

function compiledPixels(source) {
  const body = source.slice(source.indexOf("= {") + 3, source.lastIndexOf("};"));
  return Buffer.from(
    body
      .split(",")
      .map((s) => s.trim())
      .filter((s) => s !== "")
      .map(Number),
  );
}

function main() {
  const check = process.argv.includes("--check");
  const pngs = new Map();
  for (const size of [16, 24, 32, 48, 64, 128, 256]) pngs.set(size, encodePng(size, size, draw(size)));

  const icons = join(root, "icons");
  const outputs = new Map([
    [join(icons, "32x32.png"), pngs.get(32)],
    [join(icons, "128x128.png"), pngs.get(128)],
    [join(icons, "128x128@2x.png"), pngs.get(256)],
    [join(icons, "icon.ico"), encodeIco([32, 16, 24, 48, 64, 256].map((size) => ({ size, data: pngs.get(size) })))],
    [
      join(icons, "icon.icns"),
      icns([
        { type: "icp4", data: pngs.get(16) },
        { type: "icp5", data: pngs.get(32) },
        { type: "icp6", data: pngs.get(64) },
        { type: "ic07", data: pngs.get(128) },
        { type: "ic08", data: pngs.get(256) },
      ]),
    ],
    [join(root, "config", "default_icon.cpp"), Buffer.from(cppSource(draw(32)))],
  ]);

  if (!check) {
    mkdirSync(icons, { recursive: true });
    for (const [path, data] of outputs) writeFileSync(path, data);
    return;
  }
  let failed = false;
  for (const [path, data] of outputs) {
    if (!existsSync(path) || !readFileSync(path).equals(data)) {
      console.error(`${path} is not what the picture gives: run node tools/make-icons.mjs`);
      failed = true;
    }
  }
  const window = compiledPixels(readFileSync(join(root, "config", "default_icon.cpp"), "utf8"));
  const decoded = decodePng(readFileSync(join(icons, "32x32.png")));
  if (window.length !== 4096 || !window.equals(decoded)) {
    console.error("the window icon's pixels differ from icons/32x32.png");
    failed = true;
  }
  if (failed) process.exit(1);
  console.log("icons match the picture");
}

main();
