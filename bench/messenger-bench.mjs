#!/usr/bin/env node
// How fast the messenger opens a channel and takes live messages, in headless Chromium on the production
// build and, when the automation build of the program is there, in the real window. Run by hand:
// `node bench/messenger-bench.mjs [--runs N]` (see bench/README.md). Needs 127.0.0.1:3001 free.

import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

import { launchApp, programPath, repoRoot, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { loginReply, seededUser, startAll } from "../tests/web-e2e/harness.mjs";
import { installPageSqlHost } from "../tests/web-e2e/page-sql-host.mjs";
import { inPage, inWindow } from "./page-body.mjs";
import { median } from "./side-by-side/median.mjs";

const require = createRequire(path.join(repoRoot, "tests/package.json"));
require.resolve("playwright-core"); // fail early with a clear message when tests/ has no dependencies

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 3;
const SIZES = [50, 5_000];
const LIVE = 1_000;
const CHANNEL_ID = 1;

const bodyOf = (id) => `bench message ${id}: the quick brown fox jumps over the lazy dog`;

function messages(count, firstId = 1) {
  const start = Date.parse("2025-05-01T09:00:00.000Z");
  return Array.from({ length: count }, (_, i) => ({
    id: firstId + i,
    channel_id: CHANNEL_ID,
    user_id: 1 + (i % 2),
    user_login: i % 2 ? "bob" : "alice",
    body: bodyOf(firstId + i),
    created_at: new Date(start + (firstId + i) * 1000).toISOString(),
  }));
}

// ---- page-side steps, the same text for Chromium and the window ----------------------------------
// Each is the body of an async function taking (channelName, expected) and answering milliseconds.

// Watches the frames from `start` on: the longest gap between two animation frames, how many gaps
// passed 50 ms, and the first frame that had a message in the list (first paint).
const FRAME_WATCH = `
  const watchFrames = (start) => {
    const seen = { longest: 0, over50: 0, firstPaint: null };
    let last = start;
    let on = true;
    const tick = (t) => {
      const gap = t - last;
      last = t;
      if (gap > seen.longest) seen.longest = gap;
      if (gap > 50) seen.over50++;
      if (seen.firstPaint === null && document.querySelector('section.tarvo-panel article')) seen.firstPaint = t - start;
      if (on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    // Ends after one more frame, so the last update's frame is counted too.
    return () => new Promise((r) => requestAnimationFrame(() => { on = false; r(seen); }));
  };
`;

const CLICK_CHANNEL_AND_WAIT = `
  ${FRAME_WATCH}
  const [name, expected, offline] = arguments;
  const button = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith(name));
  if (!button) throw new Error('no channel row ' + name);
  const start = performance.now();
  const frames = watchFrames(start);
  button.click();
  for (;;) {
    await new Promise((r) => setTimeout(r, 4));
    // A long channel draws its newest messages first: a number waits for that many entries, a text
    // for the newest entry to hold it.
    const entries = document.querySelectorAll('section.tarvo-panel article');
    const count = entries.length;
    const arrived = typeof expected === 'number' ? count === expected : entries[count - 1]?.querySelector('p')?.textContent === expected;
    const noteShown = [...document.querySelectorAll('section.tarvo-panel p')].some((p) => p.textContent.startsWith('Offline'));
    if (arrived && noteShown === offline) {
      const ms = performance.now() - start;
      return { ms, ...(await frames()) };
    }
    if (performance.now() - start > 120000) throw new Error('gave up at ' + count + ' messages');
  }
`;

const SWITCH_TO = `
  const [name] = arguments;
  let button;
  // The channel list may still be loading its rows (a minute, on a busy machine).
  for (const start = performance.now(); !button && performance.now() - start < 60000; ) {
    button = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith(name));
    if (!button) await new Promise((r) => setTimeout(r, 5));
  }
  if (!button) throw new Error('no channel row ' + name);
  button.click();
  for (let i = 0; i < 2000; i++) {
    await new Promise((r) => setTimeout(r, 5));
    if (document.querySelector('section.tarvo-panel h2')?.textContent === '#' + name) return 0;
  }
  throw new Error('channel ' + name + ' did not open');
`;

// Waits for the newest entry to hold the given text (a burst draws only the newest entries).
const WAIT_FOR_NEWEST = `
  ${FRAME_WATCH}
  const [expected] = arguments;
  const start = performance.now();
  const frames = watchFrames(start);
  for (;;) {
    await new Promise((r) => setTimeout(r, 4));
    const entries = document.querySelectorAll('section.tarvo-panel article');
    if (entries[entries.length - 1]?.querySelector('p')?.textContent === expected) {
      const ms = performance.now() - start;
      return { ms, ...(await frames()) };
    }
    if (performance.now() - start > 120000) throw new Error('gave up waiting for live messages');
  }
`;

// ---- the two places the page runs -----------------------------------------------------------------

async function chromiumTarget(env, { withHost }) {
  const page = await env.newPage();
  if (withHost) await installPageSqlHost(page);
  return {
    name: withHost ? "Chromium + in-page SQL" : "Chromium (no local db)",
    run: inPage(page),
    signIn: (token, user) =>
      page
        .evaluate(
          ([t, u]) => {
            sessionStorage.setItem("tarvo_token", t);
            sessionStorage.setItem("tarvo_user", JSON.stringify(u));
          },
          [token, user],
        )
        .then(() => page.reload()),
    close: () => page.close(),
  };
}

async function windowTarget(display) {
  const app = await launchApp(display);
  // A 5,000-message channel on a busy machine can take longer than the harness's minute.
  await app.session.setTimeouts({ script: 180_000, pageLoad: 120_000, implicit: 0 });
  return {
    name: "Tarvo window",
    run: inWindow(app, 180_000),
    signIn: async (token, user) => {
      await app.session.executeSync(
        `sessionStorage.setItem('tarvo_token', arguments[0]); sessionStorage.setItem('tarvo_user', JSON.stringify(arguments[1])); location.reload();`,
        [token, user],
      );
      await app.waitForPage();
    },
    close: () => app.stop(),
  };
}

// ---- one round of measurements on one target ------------------------------------------------------

async function openMessenger(target) {
  const { token: t, user } = await loginReply(seededUser("alice"));
  await target.signIn(t, user);
  await target.run(
    `for (let i = 0; i < 400; i++) {
       const hq = document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]');
       if (hq) { hq.click(); break; }
       await new Promise((r) => setTimeout(r, 50));
     }
     for (let i = 0; i < 400; i++) {
       if (document.querySelector('aside.tarvo-panel li button')) return 0;
       await new Promise((r) => setTimeout(r, 50));
     }
     throw new Error('the channel list did not appear');`,
    [],
  );
}

// One measured step as table rows: the time, then its frames.
function addRows(results, row, { ms, longest, over50, firstPaint }, { paint = true } = {}) {
  results[row] = ms;
  if (paint) results[`  first paint (${row})`] = firstPaint ?? NaN;
  results[`  longest frame (${row})`] = longest;
  results[`  frames > 50 ms (${row})`] = over50;
}

async function measure(target, backend, { cacheAvailable }) {
  const results = {};
  for (const size of SIZES) {
    backend.clearOverrides();
    backend.override({
      method: "GET",
      path: "/api/messages",
      status: 200,
      body: JSON.stringify(messages(size)),
      sticky: true,
    });
    await target.run(SWITCH_TO, ["random"]);
    addRows(
      results,
      `open, history of ${size}`,
      await target.run(CLICK_CHANNEL_AND_WAIT, ["general", bodyOf(size), false]),
    );
    if (cacheAvailable) {
      // Let the history reach the cache (one row after another), then open the channel with the backend away.
      await new Promise((r) => setTimeout(r, 200));
      await target.run(
        `const [n] = arguments; const start = performance.now();
         for (;;) {
           const rows = await window.__TARVO__.invoke('plugin:sql|select', { db: 'sqlite:' + (await window.__TARVO__.invoke('plugin:path|join', { paths: [await window.__TARVO__.invoke('plugin:path|resolve_directory', { directory: 14 }), 'tarvo-local.db'] })), query: 'SELECT COUNT(*) AS n FROM message_cache WHERE channel_id = 1', values: [] });
           if (rows[0].n >= n) return 0;
           if (performance.now() - start > 300000) throw new Error('cache not filled');
           await new Promise((r) => setTimeout(r, 100));
         }`,
        [size],
      );
      await target.run(SWITCH_TO, ["random"]);
      backend.refuse(true);
      addRows(
        results,
        `open offline, cache of ${size}`,
        await target.run(CLICK_CHANNEL_AND_WAIT, ["general", bodyOf(size), true]),
      );
      backend.refuse(false);
    }
  }
  backend.clearOverrides();
  await target.run(CLICK_CHANNEL_AND_WAIT, ["random", 2, false]);
  if (process.env.BENCH_DEBUG) console.error(target.name, results);
  // Wait until the socket of the open channel is subscribed before pushing.
  await waitFor(
    () => backend.log().events.some((e) => e.kind === "client-frame" && e.data.includes('"channel_id":2')),
    {
      what: "the subscribe frame",
    },
  );
  const waiting = target.run(WAIT_FOR_NEWEST, [bodyOf(1_000_000 + LIVE - 1)]);
  const live = messages(LIVE, 1_000_000).map((m) => ({ ...m, channel_id: 2 }));
  for (const m of live) backend.push(2, JSON.stringify({ type: "message:new", payload: m }));
  addRows(results, `append ${LIVE} live messages`, await waiting, { paint: false });
  return results;
}

// ---- main ---------------------------------------------------------------------------------------------

const env = await startAll();
const table = new Map();
const record = (target, results) => {
  for (const [row, ms] of Object.entries(results)) {
    if (!table.has(row)) table.set(row, new Map());
    const cell = table.get(row);
    cell.set(target, [...(cell.get(target) ?? []), ms]);
  }
};
const targets = [];
try {
  for (let run = 0; run < RUNS; run++) {
    for (const withHost of [false, true]) {
      await env.backend.reset();
      const name = withHost ? "Chromium + in-page SQL" : "Chromium (no local db)";
      let target = null;
      try {
        target = await chromiumTarget(env, { withHost });
        await openMessenger(target);
        record(name, await measure(target, env.backend, { cacheAvailable: withHost }));
      } catch (error) {
        console.error(`${name}: ${error.message}`);
      } finally {
        await target?.close();
      }
      if (!targets.includes(name)) targets.push(name);
    }
  }

  const binary = programPath();
  if (existsSync(binary)) {
    const display = await startDisplay();
    try {
      for (let run = 0; run < RUNS; run++) {
        await env.backend.reset();
        let target = null;
        try {
          // A window that does not start (a driver session refused on a busy machine) fails this run
          // only: the figures of the other runs and places still print.
          target = await windowTarget(display);
          await openMessenger(target);
          record(target.name, await measure(target, env.backend, { cacheAvailable: true }));
        } catch (error) {
          console.error(`Tarvo window: ${error.message}`);
        } finally {
          await target?.close();
        }
        if (!targets.includes("Tarvo window")) targets.push("Tarvo window");
      }
    } finally {
      await display.stop();
    }
  } else {
    console.log(`(no ${binary}: the window column is left out; build it or set TARVO_BUILD_DIR)`);
  }
} finally {
  await env.stop();
}

const width = 64;
console.log(
  `\nmedian of ${RUNS} runs, milliseconds from the click (or the first pushed frame) until the newest message is in the page;`,
);
console.log(
  "below each: the first frame with a message in the list, the longest frame and the frames over 50 ms in that time\n",
);
console.log("".padEnd(width) + targets.map((t) => t.padStart(26)).join(""));
for (const [row, cells] of table) {
  console.log(
    row.padEnd(width) +
      targets.map((t) => (cells.has(t) ? median(cells.get(t)).toFixed(1) : "—").padStart(26)).join(""),
  );
}
