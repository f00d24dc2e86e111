// Memory signed in on the home screen: the PSS of the window's and Chromium's process trees.

import { readdirSync, readFileSync, rmSync } from "node:fs";

import { freePort, freshHome, launchApp, sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { loginReply, seededUser } from "../../tests/web-e2e/harness.mjs";
import { treePssKb } from "../pss.mjs";
import { median } from "./median.mjs";
import { startChromium, stopTree, withChromiumPage } from "./programs.mjs";

// Signs alice in the way the messenger benchmark does (her session stored, the page reloaded) and
// waits for the home screen's server rail.
const SIGN_IN = `sessionStorage.setItem('tarvo_token', arguments[0]); sessionStorage.setItem('tarvo_user', JSON.stringify(arguments[1])); location.reload();`;
const ON_HOME = `return !!document.querySelector('nav[aria-label="Серверы"]');`;
const HOME_SETTLE_MS = 3_000;
const HOME_SAMPLE_MS = 2_000;

// Processes of a web engine (WebKit's or Chromium's) that are not the measured tree's: pages they
// share with it (the engine's libraries) would be split with them and make the tree look smaller.
const ENGINE_PROCESS = /^(WebKit|chrom)/i;
function otherEngineProcesses(rootPid) {
  const parents = new Map();
  const names = new Map();
  for (const e of readdirSync("/proc")) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, "utf8");
      names.set(Number(e), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
      parents.set(Number(e), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      /* gone */
    }
  }
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parents.get(p) ?? 0, hops++) if (p === rootPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => ENGINE_PROCESS.test(name) && !inTree(pid)).length;
}

const OTHER_ENGINES_WAIT_MS = 20_000;
export let pssWithOthers = 0;

async function homePss(rootPid, options) {
  await sleep(HOME_SETTLE_MS);
  // Measured with nothing else of an engine running, as far as this machine allows within the wait.
  const quietBy = Date.now() + OTHER_ENGINES_WAIT_MS;
  while (otherEngineProcesses(rootPid) > 0 && Date.now() < quietBy) await sleep(200);
  if (otherEngineProcesses(rootPid) > 0) pssWithOthers++;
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
