// Memory of a whole process tree, as proportional set sizes.
import { readdirSync, readFileSync } from "node:fs";

import { sleep } from "../tests/e2e/harness.mjs";

function procTable() {
  const table = new Map();
  for (const e of readdirSync("/proc")) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, "utf8");
      const rest = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // PSS, not RSS: the pages several processes share (the engine's libraries above all) are
      // counted once, split among them, instead of once per process.
      const rollup = readFileSync(`/proc/${e}/smaps_rollup`, "utf8");
      const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      table.set(Number(e), { ppid: Number(rest[1]), pss });
    } catch {
      /* gone */
    }
  }
  return table;
}

/** PSS in kB of `rootPid` and everything below it; `withRoot: false` leaves the root itself out. */
export function treePssKb(rootPid, { withRoot = true } = {}) {
  const table = procTable();
  const kids = new Map();
  for (const [pid, { ppid }] of table) {
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(pid);
  }
  let sum = withRoot ? (table.get(rootPid)?.pss ?? 0) : 0;
  const todo = [...(kids.get(rootPid) ?? [])];
  while (todo.length) {
    const pid = todo.pop();
    sum += table.get(pid)?.pss ?? 0;
    todo.push(...(kids.get(pid) ?? []));
  }
  return sum;
}

export async function peakPssKb(rootPid, ms) {
  let peak = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    peak = Math.max(peak, treePssKb(rootPid));
    await sleep(50);
  }
  return peak;
}
