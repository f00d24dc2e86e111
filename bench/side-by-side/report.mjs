// Reading the other benchmarks' lines back, and printing the figures.
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

import { repoRoot } from "../../tests/e2e/harness.mjs";

const execFileAsync = promisify(execFile);

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export async function runBench(script, runs, ...args) {
  // A bench that fails part-way still gives the lines it printed.
  const { stdout, stderr } = await execFileAsync(
    process.execPath,
    [path.join(repoRoot, "bench", script), "--runs", String(runs), ...args],
    { maxBuffer: 1 << 24 },
  ).catch((error) => ({ stdout: error.stdout ?? "", stderr: error.stderr || String(error) }));
  // A place that failed there is reported on its stderr and left out of its table.
  if (stderr.replace(/[.\s]/g, "")) console.error(`${script}:\n${stderr.trimEnd()}`);
  return stdout;
}

export const numberIn = (text, re) => {
  const m = re.exec(text);
  return m ? Number(m[1].replace(/,/g, "")) : NaN;
};

// The window's column of a messenger-bench row (the last column, when the window ran).
export function windowCell(table, row) {
  const header = table.split("\n").find((l) => l.includes("Chromium (no local db)")) ?? "";
  const line = table.split("\n").find((l) => l.trimEnd().startsWith(row) && l.slice(0, 64).trim() === row.trim());
  if (!header.includes("Tarvo window") || !line) return NaN;
  return Number(line.slice(64).trim().split(/\s+/).at(-1));
}

export const fmt = {
  ms: (x) => `${x.toFixed(0)} ms`,
  mb: (kb) => `${(kb / 1024).toFixed(0)} MB`,
  x: (a) => `${a.toFixed(2)}x`,
};

export function printTable(rows) {
  const width = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) console.log(r.map((cell, i) => String(cell).padEnd(width[i])).join("   "));
}
