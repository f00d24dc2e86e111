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

// The live web processes the host started (WebKit names them so; /proc shows the first 15 characters).
export function webProcesses(hostPid) {
  return readdirSync("/proc")
    .filter((e) => /^\d+$/.test(e))
    .map((e) => stat(Number(e)))
    .filter((s) => s && s.ppid === hostPid && s.comm.startsWith("WebKitWebProces") && s.state !== "Z")
    .map((s) => s.pid);
}

// The most resident memory a process has had so far, in kB (the kernel's high-water mark).
export function peakRssKb(pid) {
  try {
    return Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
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
