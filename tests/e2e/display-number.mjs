// A display number held for one Xvfb, through the X server's own lock file (/tmp/.X<n>-lock).
//
// Xvfb's -displayfd picks the first number whose abstract socket is free and takes no lock. Abstract sockets
// belong to a network namespace, so two runs in two namespaces both pick :0, and the later one takes over the
// shared /tmp/.X11-unix/X0 path. WebKit's sandboxed web process reaches the display only through that path, so
// the earlier run's pages then draw on the wrong server or on none, and its WebDriver sessions never start.
// Holding the lock file ourselves (every X server and xvfb-run honour it, whatever their namespace) and starting
// Xvfb with -nolock on the held number keeps runs apart.

import { existsSync, linkSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const FIRST = 200;
const LAST = 999;

export const lockPath = (n) => `/tmp/.X${n}-lock`;
const socketPath = (n) => `/tmp/.X11-unix/X${n}`;

// Writes the lock in the X server's form (the pid right-aligned in ten columns) under a private name, then links
// it into place, so no reader ever sees a half-written lock and only one claimer wins a number.
function tryLock(n) {
  const temp = path.join(os.tmpdir(), `.tarvo-xlock-${process.pid}-${n}`);
  writeFileSync(temp, `${String(process.pid).padStart(10)}\n`, { mode: 0o444 });
  try {
    linkSync(temp, lockPath(n));
    return true;
  } catch (e) {
    if (e.code !== "EEXIST") throw e;
    return false;
  } finally {
    rmSync(temp, { force: true });
  }
}

// Claims a free display number: one with no lock and no socket left by a server that took no lock.
// `release()` gives it back; it is safe to call more than once.
export function claimDisplayNumber({ first = FIRST, last = LAST } = {}) {
  const span = last - first + 1;
  const start = Math.floor(Math.random() * span);
  for (let i = 0; i < span; i += 1) {
    const n = first + ((start + i) % span);
    if (existsSync(socketPath(n))) continue;
    // A lock left by a run that was killed is skipped, not taken over: removing it could race another claimer
    // doing the same, and the range is wide.
    if (!tryLock(n)) continue;
    // A run that ends without stopping its display still gives the number back.
    const release = () => {
      process.off("exit", release);
      rmSync(lockPath(n), { force: true });
    };
    process.on("exit", release);
    let held = true;
    return {
      number: n,
      release() {
        if (!held) return;
        held = false;
        release();
      },
    };
  }
  throw new Error(`no free X display number between ${first} and ${last}`);
}
