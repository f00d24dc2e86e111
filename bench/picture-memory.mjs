// What pictures chosen by someone else, and a huge picture the user picks, cost the window's web process.
// Each case runs in a fresh program: its server icon (or the picked avatar) is shown, the engine is given
// the time to load and decode whatever it was handed, and the web process's peak resident memory is read.
//
//   unshare -n bash -c 'ip link set lo up && node bench/picture-memory.mjs'
//   ... node bench/picture-memory.mjs --only "Ёж подмены"
import { readFileSync, writeFileSync } from "node:fs";

import { signIn } from "../tests/e2e/app-session.mjs";
import { launchApp, sleep, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { HUGE_PNG, pictureAttacks, startPictureAttacks } from "../tests/e2e/picture-attacks.mjs";
import { hostPid, webProcesses } from "../tests/e2e/processes.mjs";
import { makeServers } from "../tests/e2e/rail-scripts.mjs";
import { seededUser, startTestBackend, WINDOW_ORIGIN } from "../tests/web-e2e/harness.mjs";

const only = process.argv.includes("--only") ? process.argv[process.argv.indexOf("--only") + 1] : null;

const status = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
const mb = (kb) => `${Math.round(kb / 1024)} MB`;

// The longest time between two animation frames since the last reset: how long the window stopped drawing.
const FRAME_WATCH = `
if (!window.__frameWatch) {
  window.__frameWatch = { longest: 0, last: performance.now() };
  const tick = (t) => {
    const w = window.__frameWatch;
    w.longest = Math.max(w.longest, t - w.last);
    w.last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}
window.__frameWatch.longest = 0;
window.__frameWatch.last = performance.now();`;

const RAIL = `
const name = arguments[0];
const button = document.querySelector('nav[aria-label="Серверы"] button[aria-label="' + name + '"]');
if (!button) return null;
return { picture: !!button.querySelector('img'), letter: !!button.querySelector('.side-server-letter') };`;

// Asks the engine to decode every picture the rail shows, as painting it would.
const DECODE_RAIL = `
const done = arguments[arguments.length - 1];
Promise.allSettled([...document.querySelectorAll('nav[aria-label="Серверы"] img')].map((i) => i.decode()))
  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

const PICK = `
const [base64, type] = arguments;
const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
const input = document.querySelector('.hub-hero-avatar-input');
const files = new DataTransfer();
files.items.add(new File([bytes], 'picture.png', { type }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));`;

const PICK_OUTCOME = `
const dialog = document.querySelector('[role="dialog"]');
const apply = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Применить');
if (apply && !apply.disabled) return 'crop dialog framing the picture';
const error = document.querySelector('.hub-hero-edit-error');
return error ? 'refused: ' + error.textContent : null;`;

async function withWindow(run) {
  const backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
  const display = await startDisplay();
  const app = await launchApp(display);
  try {
    return await run(app, backend);
  } finally {
    await app.stop();
    await display.stop();
    await backend.stop();
  }
}

function webProcess(app) {
  const [web] = webProcesses(hostPid(app));
  if (!web) throw new Error("no web process");
  return web;
}

async function railCase(name, url) {
  return withWindow(async (app) => {
    await makeServers([[name, url]]);
    const web = webProcess(app);
    writeFileSync(`/proc/${web}/clear_refs`, "5"); // the peak starts over from here
    await signIn(app, seededUser("alice"));
    await app.session.executeSync(FRAME_WATCH);
    const shown = await waitFor(
      async () => {
        const button = await app.session.executeSync(RAIL, [name]);
        return button && (button.picture || button.letter) ? button : null;
      },
      { what: `${name} settled`, timeoutMs: 180_000 },
    ).catch(() => ({ picture: false, letter: false }));
    await app.session.executeAsync(DECODE_RAIL, [], 180_000).catch(() => undefined);
    await sleep(3_000);
    const { longest } = await app.session.executeSync("return window.__frameWatch;");
    const shownAs = shown.picture ? "picture" : shown.letter ? "letter" : "nothing";
    return { shown: shownAs, peak: status(web, "VmHWM"), longestFrameGap: Math.round(longest) };
  });
}

async function pickedCase() {
  return withWindow(async (app) => {
    await signIn(app, seededUser("alice"));
    await waitFor(() => app.session.executeSync("return !!document.querySelector('.hub-hero-avatar-input');"), {
      what: "the profile page",
      timeoutMs: 60_000,
    });
    const web = webProcess(app);
    const before = status(web, "VmRSS");
    writeFileSync(`/proc/${web}/clear_refs`, "5");
    await app.session.executeSync(FRAME_WATCH);
    await app.session.executeSync(PICK, [HUGE_PNG.toString("base64"), "image/png"]);
    const outcome = await waitFor(() => app.session.executeSync(PICK_OUTCOME), {
      what: "the picked picture's outcome",
      timeoutMs: 180_000,
    });
    await sleep(10_000);
    const { longest } = await app.session.executeSync("return window.__frameWatch;");
    return {
      shown: outcome,
      before: status(web, "VmRSS"),
      rssBefore: before,
      peak: status(web, "VmHWM"),
      after10s: status(web, "VmRSS"),
      longestFrameGap: Math.round(longest),
    };
  });
}

const attacks = await startPictureAttacks();
try {
  for (const [name, url] of pictureAttacks(attacks.base)) {
    if (only && only !== name) continue;
    try {
      const r = await railCase(name, url);
      console.log(`${name}: ${r.shown}; web process peak ${mb(r.peak)}; longest frame gap ${r.longestFrameGap} ms`);
    } catch (e) {
      console.error(`${name}: failed: ${e.message}`);
    }
  }
  if (!only || only === "picked") {
    const r = await pickedCase();
    console.log(
      `picked 20000x20000 avatar: ${r.shown}; web process ${mb(r.rssBefore)} before, peak ${mb(r.peak)}, ` +
        `${mb(r.after10s)} 10 s later; longest frame gap ${r.longestFrameGap} ms`,
    );
  }
} finally {
  await attacks.stop();
}
