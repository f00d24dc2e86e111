#!/usr/bin/env node
// How long joining a voice room takes, from the click on the voice channel to the microphone live, in the
// real window (the host carries the media) beside Chromium (the media library in the page), both against
// the media fake of tests/media-fake; and how much memory the host process adds with a room open. Run by
// hand: `node bench/voice-bench.mjs [--runs N]` (see bench/README.md). Needs 127.0.0.1:3001 free; run it
// in a network namespace of its own like the tests.

import { launchApp, startDisplay } from "../tests/e2e/harness.mjs";
import { MEDIA_FLAGS, startAll } from "../tests/web-e2e/harness.mjs";
import { startMediaFake } from "../tests/media-fake/server.mjs";
import { inPage, inWindow } from "./page-body.mjs";
import { treePssKb } from "./pss.mjs";
import { median } from "./side-by-side/median.mjs";
import { hostPid, signInChromium, signInWindow } from "./voice-pages.mjs";

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 3;

// In the page: open the server, click the voice channel, and answer the milliseconds until the
// microphone toggle shows the microphone on (the host or the media library has published it).
const JOIN = `
  const [channel] = arguments;
  const rows = () => [...document.querySelectorAll('aside.tarvo-panel li button')];
  for (let i = 0; i < 600 && !rows().length; i++) {
    document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
    await new Promise((r) => setTimeout(r, 50));
  }
  const row = rows().find((b) => b.textContent.endsWith(channel));
  if (!row) throw new Error('no channel row ' + channel);
  const start = performance.now();
  row.click();
  for (;;) {
    await new Promise((r) => setTimeout(r, 2));
    const mic = [...document.querySelectorAll('.lk-control-bar button')].find((b) => b.textContent === 'Microphone');
    if (mic?.getAttribute('aria-pressed') === 'true') return performance.now() - start;
    if (performance.now() - start > 60000) throw new Error('the microphone never went live');
  }
`;
const LEAVE_TO_TEXT = `
  [...document.querySelectorAll('.lk-control-bar button')].find((b) => b.textContent === 'Leave')?.click();
  await new Promise((r) => setTimeout(r, 300));
  [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('general')).click();
  await new Promise((r) => setTimeout(r, 500));
  return 0;
`;

async function windowRound(display, fake, backend) {
  const app = await launchApp(display);
  try {
    const run = inWindow(app, 120_000);
    await signInWindow(app);
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    const pid = hostPid(app.driver.pid);
    // The host before any room, settled on a text channel.
    await run(`${JOIN.split("const start")[0]} return 0;`, ["general"]);
    await new Promise((r) => setTimeout(r, 2000));
    const before = treePssKb(pid, { withRoot: true }) - treePssKb(pid, { withRoot: false });
    const joinMs = await run(JOIN, ["Lounge"]);
    // Media flowing for a while, as in a call.
    await new Promise((r) => setTimeout(r, 3000));
    const during = treePssKb(pid, { withRoot: true }) - treePssKb(pid, { withRoot: false });
    await run(LEAVE_TO_TEXT);
    // The same program again: GStreamer and its plugins are loaded by now.
    const warmJoinMs = await run(JOIN, ["Lounge"]);
    await run(LEAVE_TO_TEXT);
    return { joinMs, warmJoinMs, addedMb: (during - before) / 1024, hostMb: during / 1024 };
  } finally {
    await app.stop();
  }
}

async function chromiumRound(env, fake) {
  env.backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
  const page = await signInChromium(env);
  try {
    return { joinMs: await inPage(page)(JOIN, ["Lounge"]) };
  } finally {
    await page.close();
  }
}

const fake = await startMediaFake();
const env = await startAll({ browserFlags: MEDIA_FLAGS });
const display = await startDisplay();
const window = [];
const chromium = [];
try {
  for (let i = 0; i < RUNS; i++) {
    // The order turns each run, so neither side always pays for a cold machine.
    const order = i % 2 ? ["window", "chromium"] : ["chromium", "window"];
    for (const side of order) {
      await env.backend.reset();
      if (side === "window") window.push(await windowRound(display, fake, env.backend));
      else chromium.push(await chromiumRound(env, fake));
    }
  }
} finally {
  await display.stop();
  await env.stop();
  await fake.stop();
}

const f = (x) => x.toFixed(0);
console.log(`voice join, click to microphone live, median of ${RUNS} (ms):`);
console.log(`  Tarvo window (host media)   ${f(median(window.map((r) => r.joinMs)))}`);
console.log(`    second join, same program ${f(median(window.map((r) => r.warmJoinMs)))}`);
console.log(`  Chromium (media in page)    ${f(median(chromium.map((r) => r.joinMs)))}`);
console.log(`host process memory with a room open (PSS, MB):`);
console.log(`  added by the room           ${median(window.map((r) => r.addedMb)).toFixed(1)}`);
console.log(`  host in total               ${median(window.map((r) => r.hostMb)).toFixed(1)}`);
