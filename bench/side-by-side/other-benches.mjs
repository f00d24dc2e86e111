// The other two benchmarks, whose lines are read back.

import path from "node:path";

import { repoRoot } from "../../tests/e2e/harness.mjs";
import { execFileAsync } from "./programs.mjs";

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
