// Starting the programs that are measured, and stopping them with everything they started; the
// session bus they all run on.

import { execFile, spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { promisify } from "node:util";

import { repoRoot, sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { CHROMIUM_FLAGS, CHROMIUM_PATH } from "../../tests/web-e2e/harness.mjs";

export const execFileAsync = promisify(execFile);
const require = createRequire(path.join(repoRoot, "tests/package.json"));
const { chromium } = require("playwright-core");

export async function stopTree(child) {
  const signal = (s) => {
    try {
      process.kill(-child.pid, s);
    } catch {
      /* gone */
    }
  };
  signal("SIGTERM");
  await Promise.race([new Promise((r) => child.once("exit", r)), sleep(3_000)]);
  signal("SIGKILL");
}

export function start(command, args, display, home, extraEnv = {}) {
  return spawn(command, args, {
    env: { ...process.env, ...home.env, ...extraEnv, DISPLAY: display.display },
    cwd: home.root,
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
}

// Headed, on the same display: a headless browser has no compositor to pay for.
export function startChromium(display, home, port, url) {
  return start(
    CHROMIUM_PATH,
    [
      ...CHROMIUM_FLAGS.filter((flag) => flag !== "--headless"),
      `--user-data-dir=${path.join(home.root, "profile")}`,
      `--remote-debugging-port=${port}`,
      `--app=${url}`,
    ],
    display,
    home,
  );
}

// `timeoutMs` bounds each wait (the connection, the page); without it, waitFor's own limit holds.
export async function withChromiumPage(port, url, use, { timeoutMs } = {}) {
  const limit = timeoutMs === undefined ? {} : { timeoutMs };
  const browser = await waitFor(() => chromium.connectOverCDP(`http://127.0.0.1:${port}`), {
    ...limit,
    what: "Chromium",
  });
  try {
    const page = await waitFor(
      () =>
        browser
          .contexts()
          .flatMap((c) => c.pages())
          .find((p) => p.url().startsWith(url)),
      { ...limit, what: "the app page" },
    );
    return await use(page);
  } finally {
    // Only the CDP connection closes; the browser runs on.
    await browser.close().catch(() => {});
  }
}

// ---- the setting every program runs in ----------------------------------------------------------

// A session bus as on a desktop: without one WebKit starts noticeably slower, and the window and the
// bare window would make other accessibility choices than on a user's machine.
export async function startSessionBus() {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  // Never left behind, whatever ends the run.
  process.once("exit", () => bus.kill("SIGTERM"));
  let printed = "";
  bus.stdout.on("data", (c) => (printed += c));
  const address = await waitFor(() => printed.includes("\n") && printed.trim(), { what: "the session bus" });
  return {
    address,
    stop: async () => {
      bus.kill("SIGTERM");
      await Promise.race([new Promise((r) => bus.once("exit", r)), sleep(3_000)]);
    },
  };
}
