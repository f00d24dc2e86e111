// The three programs compared on start-up: the Tarvo window, a bare WebKitGTK window and Chromium's
// app mode, each started on the benchmark's display.
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

import {
  buildDir,
  freePort,
  freshHome,
  launchApp,
  programPath,
  repoRoot,
  sleep,
  waitFor,
} from "../../tests/e2e/harness.mjs";
import { CHROMIUM_FLAGS, CHROMIUM_PATH } from "../../tests/web-e2e/harness.mjs";
import { untilSettled } from "./screen.mjs";

const require = createRequire(path.join(repoRoot, "tests/package.json"));
const { chromium } = require("playwright-core");
const BARE = path.join(buildDir(), "bench", "tarvo-bare-webkit");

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

function start(command, args, display, home, extraEnv = {}) {
  return spawn(command, args, {
    env: { ...process.env, ...home.env, ...extraEnv, DISPLAY: display.display },
    cwd: home.root,
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
}

// The shipped program: on screen only (it cannot be asked when its script ran).
export async function windowOnScreen(display, screen) {
  const home = freshHome("tarvo-bench-");
  await screen.cleared();
  const startedAt = Date.now();
  const child = start(programPath("tarvo"), [], display, home);
  try {
    return await untilSettled(screen, startedAt);
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}

const FIRST_SCRIPT = `
  const nav = performance.getEntriesByType('navigation')[0];
  return nav ? performance.timeOrigin + nav.domContentLoadedEventStart : null;`;

// The automation build through WebKitWebDriver; the clock starts when the session is requested.
export async function windowFirstScript(display) {
  const app = await launchApp(display, { waitForPage: false });
  try {
    const at = await waitFor(
      () => app.session.executeSync(`if (!location.href.startsWith('tarvo:')) return null; ${FIRST_SCRIPT}`),
      { timeoutMs: 60_000, what: "the first page script" },
    );
    return at - app.sessionRequestedAt;
  } finally {
    await app.stop();
  }
}

export async function bareWebKit(display, screen, url) {
  const home = freshHome("tarvo-bench-");
  await screen.cleared();
  const startedAt = Date.now();
  const child = start(BARE, [url, "1280", "800"], display, home, { BARE_WEBKIT_NEVER_ACCELERATE: "1" });
  let printed = "";
  child.stdout.on("data", (c) => (printed += c));
  try {
    const onScreen = await untilSettled(screen, startedAt);
    const { firstScriptAt } = JSON.parse(
      await waitFor(() => printed.includes("\n") && printed, { what: "the bare window" }),
    );
    return { onScreen, firstScript: firstScriptAt - startedAt };
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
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

export async function withChromiumPage(port, url, use) {
  const browser = await waitFor(() => chromium.connectOverCDP(`http://127.0.0.1:${port}`), { what: "Chromium" });
  try {
    const page = await waitFor(
      () =>
        browser
          .contexts()
          .flatMap((c) => c.pages())
          .find((p) => p.url().startsWith(url)),
      {
        what: "the app page",
      },
    );
    return await use(page);
  } finally {
    // Only the CDP connection closes; the browser runs on.
    await browser.close().catch(() => {});
  }
}

export async function chromiumStartup(display, screen, url) {
  const home = freshHome("tarvo-bench-");
  const port = await freePort();
  await screen.cleared();
  const startedAt = Date.now();
  const child = startChromium(display, home, port, url);
  try {
    const onScreen = await untilSettled(screen, startedAt);
    // Asked only once the screen has settled, so the connection costs the picture nothing.
    const at = await withChromiumPage(port, url, (page) => page.evaluate(`(() => { ${FIRST_SCRIPT} })()`));
    return { onScreen, firstScript: at - startedAt };
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}
