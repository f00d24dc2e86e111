// Memory of the window and of Chromium with alice signed in on the home screen.
import { rmSync } from "node:fs";

import { freePort, freshHome, launchApp, sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { loginReply, seededUser } from "../../tests/web-e2e/harness.mjs";
import { treePssKb } from "../pss.mjs";
import { startChromium, stopTree, withChromiumPage } from "./programs.mjs";
import { median } from "./report.mjs";

// Signs alice in the way the messenger benchmark does (her session stored, the page reloaded) and
// waits for the home screen's server rail.
const SIGN_IN = `sessionStorage.setItem('tarvo_token', arguments[0]); sessionStorage.setItem('tarvo_user', JSON.stringify(arguments[1])); location.reload();`;
const ON_HOME = `return !!document.querySelector('nav[aria-label="Серверы"]');`;
const HOME_SETTLE_MS = 3_000;
const HOME_SAMPLE_MS = 2_000;

async function homePss(rootPid, options) {
  await sleep(HOME_SETTLE_MS);
  const samples = [];
  for (const end = Date.now() + HOME_SAMPLE_MS; Date.now() < end; await sleep(100)) {
    samples.push(treePssKb(rootPid, options));
  }
  return median(samples);
}

export async function windowHome(display) {
  const { token, user } = await loginReply(seededUser("alice"));
  const app = await launchApp(display);
  try {
    await app.session.executeSync(SIGN_IN, [token, user]);
    await waitFor(() => app.session.executeSync(ON_HOME), { timeoutMs: 60_000, what: "the home screen" });
    // The driver's own process is not the program's: only what it started counts.
    return await homePss(app.driver.pid, { withRoot: false });
  } finally {
    await app.stop();
  }
}

export async function chromiumHome(display, url) {
  const { token, user } = await loginReply(seededUser("alice"));
  const home = freshHome("tarvo-bench-");
  const port = await freePort();
  const child = startChromium(display, home, port, url);
  try {
    await withChromiumPage(port, url, async (page) => {
      await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: "the sign-in page" });
      await page.evaluate(`(function () { ${SIGN_IN} })(${JSON.stringify(token)}, ${JSON.stringify(user)})`);
      await waitFor(() => page.evaluate(`(() => { ${ON_HOME} })()`).catch(() => false), {
        timeoutMs: 60_000,
        what: "the home screen",
      });
    });
    return await homePss(child.pid);
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}
