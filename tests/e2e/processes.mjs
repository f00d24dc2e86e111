// Looks at the program's processes through /proc.

import { readdirSync, readFileSync } from "node:fs";

import { markedPids } from "./harness.mjs";

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name is in parentheses and may itself hold blanks or parentheses.
    const close = text.lastIndexOf(")");
    const comm = text.slice(text.indexOf("(") + 1, close);
    const [state, ppid, pgrp, session] = text.slice(close + 2).split(" ");
    return { pid, comm, state, ppid: Number(ppid), pgrp: Number(pgrp), session: Number(session) };
  } catch {
    return undefined;
  }
}

// The host process of a launch: the marked process whose executable is the program.
export function hostPid(app, comm = "tarvo-automatio") {
  return markedPids(app.runId).find((pid) => stat(pid)?.comm.startsWith(comm));
}

export function zombieChildren(parentPid) {
  return readdirSync("/proc")
    .filter((e) => /^\d+$/.test(e))
    .map((e) => stat(Number(e)))
    .filter((s) => s && s.ppid === parentPid && s.state === "Z");
}

// The session and process group a process belongs to.
export function sessionOf(pid) {
  const s = stat(pid);
  return s && { session: s.session, group: s.pgrp };
}

export function isAlive(pid) {
  const s = stat(pid);
  return !!s && s.state !== "Z";
}
