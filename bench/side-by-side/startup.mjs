// A start measured two ways: until the picture it settles on is on screen, and until the page's own
// first script ran; for the window, the bare WebKitGTK window and Chromium's app mode.

import { rmSync } from "node:fs";
import path from "node:path";

import { buildDir, freePort, freshHome, launchApp, programPath, waitFor } from "../../tests/e2e/harness.mjs";
import { start, startChromium, stopTree, withChromiumPage } from "./programs.mjs";
import { untilSettled } from "./screen.mjs";

const BARE = path.join(buildDir(), "bench", "tarvo-bare-webkit");

// The shipped program (or the floor build): on screen only (it cannot be asked when its script ran).
export async function windowOnScreen(display, screen, program = programPath("tarvo")) {
  const home = freshHome("tarvo-bench-");
  await screen.cleared();
  const startedAt = Date.now();
  const child = start(program, [], display, home);
  try {
    return await untilSettled(screen, startedAt);
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}

// The moment the page's own script ran, as the page marks it (the web UI's first module does); for a
// build without the mark, the start of DOMContentLoaded, which module scripts precede.
export const FIRST_SCRIPT = `
  const mark = performance.getEntriesByName('tarvo:first-script')[0];
  if (mark) return performance.timeOrigin + mark.startTime;
  const nav = document.readyState === 'loading' ? null : performance.getEntriesByType('navigation')[0];
  return nav && nav.domContentLoadedEventStart > 0 ? performance.timeOrigin + nav.domContentLoadedEventStart : null;`;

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
