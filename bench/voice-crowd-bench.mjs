#!/usr/bin/env node
// What one huge participant update costs the page of a voice room. Run by hand:
// `node bench/voice-crowd-bench.mjs [--participants N] [--runs N] [--no-window] [--no-chromium]` (see
// bench/README.md). Needs 127.0.0.1:3001 free; run it in a network namespace of its own like the tests.
//
// The window: joined to a room on the media fake, the page is handed one `voice-participants` event with N
// participants through the host's own event path (`plugin:event|emit`, which delivers as the voice room does), then
// the same list again with other speakers, as the active-speaker reports of a crowded room come. Chromium: the
// media library is in a room when N participants enter it in one update, and then joins a room that already holds
// them, so the join response carries them all. For each: the milliseconds until the list shows the new
// participants, the longest stretch the page's main thread did not answer (a 4 ms timer's longest gap), the tiles
// in the document, and the time to scroll to the end of the list and see the last participant there.

import { launchApp, startDisplay } from "../tests/e2e/harness.mjs";
import { MEDIA_FLAGS, startAll } from "../tests/web-e2e/harness.mjs";
import { startMediaFake } from "../tests/media-fake/server.mjs";
import { inPage, inWindow } from "./page-body.mjs";
import { signInChromium, signInWindow } from "./voice-pages.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const PARTICIPANTS = option("--participants", 80_000);
const RUNS = option("--runs", 3);
const WINDOW = !process.argv.includes("--no-window");
const CHROMIUM = !process.argv.includes("--no-chromium");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// In the page. Watches the main thread with a 4 ms timer until `done()` holds at an animation frame, and answers
// the milliseconds to that frame and the longest gap between two ticks of the timer.
const WATCH = `
  async function watch(start, done, limitMs) {
    let last = performance.now();
    let longest = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 4);
    try {
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        if (done()) break;
        if (performance.now() - start > limitMs) throw new Error('the page never showed it');
      }
      const shownMs = performance.now() - start;
      // A few more frames: work the page does after the first frame still counts as a stall.
      for (let i = 0; i < 5; i++) await new Promise((r) => requestAnimationFrame(r));
      longest = Math.max(longest, performance.now() - last);
      return { shownMs, stallMs: longest };
    } finally {
      clearInterval(timer);
    }
  }
  const tileTexts = () => [...document.querySelectorAll('.lk-room-container .tarvo-panel')].map((t) => t.textContent);
  const tilesShow = (text) => () => tileTexts().some((t) => t.endsWith(text));
  async function scrollToEnd(lastName) {
    const list = document.querySelector('.lk-room-container .overflow-y-auto');
    const start = performance.now();
    list.scrollTop = list.scrollHeight;
    list.dispatchEvent(new Event('scroll'));
    const { shownMs } = await watch(start, tilesShow(lastName), 60000);
    return shownMs;
  }
`;

// In the window: two updates of the whole list through the host, the second with other speakers.
const WINDOW_UPDATES = `
  const [count] = arguments;
  ${WATCH}
  const crowd = (speakerEvery) => {
    const participants = [{ identity: 'alice', name: 'Алиса', speaking: false }];
    for (let i = 1; i < count; i++)
      participants.push({ identity: 'guest-' + i, name: 'Guest ' + i, speaking: i % speakerEvery === 0 });
    return participants;
  };
  const emit = (participants) =>
    window.__TARVO__.invoke('plugin:event|emit', { event: 'voice-participants', payload: { participants } });
  const first = crowd(1000);
  let start = performance.now();
  await emit(first);
  const update = await watch(start, tilesShow('Guest 1'), 600000);
  const tiles = document.querySelectorAll('.lk-room-container .tarvo-panel').length;
  const speakers = crowd(7);
  start = performance.now();
  await emit(speakers);
  const speakerUpdate = await watch(start, () => tileTexts().some((t) => t === '🟢Guest 7'), 600000);
  const endMs = await scrollToEnd('Guest ' + (count - 1));
  return { update, speakerUpdate, tiles, endMs };
`;

// In Chromium: clicks the voice channel; answers the click's time and when the microphone went live.
const CHROMIUM_JOIN = `
  ${WATCH}
  const rows = () => [...document.querySelectorAll('aside.tarvo-panel li button')];
  for (let i = 0; i < 600 && !rows().length; i++) {
    document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
    await new Promise((r) => setTimeout(r, 50));
  }
  window.__clicked = performance.now();
  rows().find((b) => b.textContent.endsWith('Lounge')).click();
  window.__crowdShown = watch(window.__clicked, tilesShow('Guest 1'), 600000);
  for (let i = 0; i < 1200; i++) {
    const mic = [...document.querySelectorAll('.lk-control-bar button')].find((b) => b.textContent === 'Microphone');
    if (mic?.getAttribute('aria-pressed') === 'true') return 0;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the microphone never went live');
`;
// In Chromium, once joined: from `since` (the click, or the moment the crowd was sent) until it is listed.
const CHROMIUM_CROWD = `
  const [count, since] = arguments;
  ${WATCH}
  const update = await window.__crowdShown;
  if (since !== null) update.shownMs -= since - window.__clicked;
  const tiles = document.querySelectorAll('.lk-room-container .tarvo-panel').length;
  const endMs = await scrollToEnd('Guest ' + (count - 1));
  return { update, tiles, endMs };
`;

async function windowRound(display, fake, backend) {
  const app = await launchApp(display);
  try {
    // The page may be busy for minutes with one update before the list is bounded.
    await app.session.command("POST", "/timeouts", { script: 900_000 });
    const run = inWindow(app, 900_000);
    await signInWindow(app);
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    // Joined, with the microphone live, before the crowd comes.
    await run(`
      const rows = () => [...document.querySelectorAll('aside.tarvo-panel li button')];
      for (let i = 0; i < 600 && !rows().length; i++) {
        document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
        await new Promise((r) => setTimeout(r, 50));
      }
      rows().find((b) => b.textContent.endsWith('Lounge')).click();
      for (let i = 0; i < 1200; i++) {
        const mic = [...document.querySelectorAll('.lk-control-bar button')].find((b) => b.textContent === 'Microphone');
        if (mic?.getAttribute('aria-pressed') === 'true') return 0;
        await new Promise((r) => setTimeout(r, 50));
      }
      throw new Error('the microphone never went live');
    `);
    return await run(WINDOW_UPDATES, [PARTICIPANTS]);
  } finally {
    await app.stop();
  }
}

// The media library in a room that a crowd enters (one update), then in a room the crowd is already in (the join
// response carries it), each on a media fake of its own.
async function chromiumRound(env) {
  const fake = await startMediaFake();
  env.backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
  const guests = Array.from({ length: PARTICIPANTS - 1 }, (_, i) => ({
    identity: `guest-${i + 1}`,
    name: `Guest ${i + 1}`,
  }));
  try {
    let page = await signInChromium(env);
    await inPage(page)(CHROMIUM_JOIN);
    const sent = await page.evaluate("performance.now()");
    fake.addCrowd("channel-3", guests);
    const entered = await inPage(page)(CHROMIUM_CROWD, [PARTICIPANTS, sent]);
    await page.close();
    page = await signInChromium(env);
    await inPage(page)(CHROMIUM_JOIN);
    const joined = await inPage(page)(CHROMIUM_CROWD, [PARTICIPANTS, null]);
    await page.close();
    return { entered, joined };
  } finally {
    await fake.stop();
  }
}

const f = (x) => x.toFixed(0).padStart(8);
function report(label, rows, pick) {
  if (!rows.length) return;
  console.log(
    `  ${label.padEnd(28)}${f(median(rows.map((r) => pick(r).shownMs)))}${f(median(rows.map((r) => pick(r).stallMs)))}` +
      `${f(median(rows.map((r) => r.tiles)))}      ${f(median(rows.map((r) => r.endMs)))}`,
  );
}

// A round that fails (a page that crashes under the crowd, say) is told on stderr and left out.
async function attempt(label, round) {
  try {
    return [await round()];
  } catch (err) {
    console.error(`${label}: ${err.message}`);
    return [];
  }
}

const fake = await startMediaFake();
const env = await startAll({ browserFlags: MEDIA_FLAGS });
const display = await startDisplay();
const window = [];
const chromium = [];
try {
  for (let i = 0; WINDOW && i < RUNS; i++) {
    await env.backend.reset();
    window.push(...(await attempt("window", () => windowRound(display, fake, env.backend))));
  }
  console.log(`one update of ${PARTICIPANTS} participants, median of ${RUNS} (ms):`);
  console.log(`                                 shown     stall   tiles drawn   scroll to the end`);
  report("window, first update", window, (r) => r.update);
  report("window, speakers changed", window, (r) => r.speakerUpdate);
  if (CHROMIUM) {
    for (let i = 0; i < RUNS; i++) {
      await env.backend.reset();
      chromium.push(...(await attempt("Chromium", () => chromiumRound(env))));
    }
    report(
      "Chromium, a crowd enters",
      chromium.map((r) => r.entered),
      (r) => r.update,
    );
    report(
      "Chromium, joining a crowd",
      chromium.map((r) => r.joined),
      (r) => r.update,
    );
  }
} finally {
  await display.stop();
  await env.stop();
  await fake.stop();
}
