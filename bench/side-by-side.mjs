#!/usr/bin/env node
// Everything the performance goals are read from, in one run: start-up and memory of the window,
// Chromium's app mode and a bare WebKitGTK window on the same dist/, in alternating order, then the
// bridge and messenger figures of host-bench and messenger-bench; medians, ratios and each goal
// marked met or not. Run by hand: `node bench/side-by-side.mjs [--runs N]` (see bench/README.md).

import { execFile, spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readSync,
  rmSync,
  statSync,
} from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import zlib from "node:zlib";

import {
  buildDir,
  freePort,
  freshHome,
  launchApp,
  programPath,
  repoRoot,
  sleep,
  startDisplay,
  waitFor,
} from "../tests/e2e/harness.mjs";
import {
  CHROMIUM_FLAGS,
  CHROMIUM_PATH,
  DIST_DIR,
  loginReply,
  seededUser,
  startStaticServer,
  startTestBackend,
} from "../tests/web-e2e/harness.mjs";
import { treePssKb } from "./pss.mjs";

const execFileAsync = promisify(execFile);
const require = createRequire(path.join(repoRoot, "tests/package.json"));
const { chromium } = require("playwright-core");

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 3;
const BARE = path.join(buildDir(), "bench", "tarvo-bare-webkit");
// The floor: a static page of the sign-in card's size, shown by each engine, and by the window from a
// build of the program whose asset store holds only that page.
const FLOOR_PAGE = path.join(repoRoot, "bench", "floor-page");
const FLOOR_BUILD = path.join(buildDir(), "bench-floor");
const FLOOR_PROGRAM = path.join(FLOOR_BUILD, "src", "tarvo");
// The asset store of the spec'd program, the figure the stored assets are held against.
const REFERENCE_ASSET_BYTES = 398_122;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// ---- the screen ---------------------------------------------------------------------------------
// Xvfb keeps its pixels in an XWD file; every 4th pixel of every 4th row is read straight from it.

const STEP = 4;
// Samples that may differ from the settled picture while it counts as on screen: a blinking caret or
// an antialiasing difference, far below a card (tens of thousands of samples).
const SETTLED_SLACK = 200;
const SETTLE_MS = 2_500;

function screenReader(fbdir, display) {
  const fd = openSync(path.join(fbdir, "Xvfb_screen0"), "r");
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, 100, 0);
  const u32 = (i) => head.readUInt32BE(i * 4);
  const [headerSize, width, height, bytesPerLine, colours] = [u32(0), u32(4), u32(5), u32(12), u32(19)];
  const offset = headerSize + colours * 12;
  const raw = Buffer.alloc(bytesPerLine * height);
  let empty = null;
  return {
    // Waits until no window is left on the screen, so the next start is watched from an empty one.
    async cleared() {
      await waitFor(() => differing(this.grab(), empty) === 0, { timeoutMs: 20_000, what: "an empty screen" });
    },
    grab() {
      readSync(fd, raw, 0, raw.length, offset);
      const out = new Uint32Array(Math.ceil(width / STEP) * Math.ceil(height / STEP));
      let k = 0;
      for (let y = 0; y < height; y += STEP) {
        for (let x = 0; x < width; x += STEP) out[k++] = raw.readUInt32LE(y * bytesPerLine + x * 4) & 0xffffff;
      }
      empty ??= out;
      return out;
    },
    display,
    close: () => closeSync(fd),
  };
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}

// Milliseconds from `startedAt` until the screen shows the picture it settles on (the sign-in card):
// watched until nothing changes by more than a caret's worth for SETTLE_MS.
async function untilSettled(screen, startedAt, { timeoutMs = 60_000 } = {}) {
  const blank = screen.grab();
  const frames = [];
  let last = blank;
  let lastChange = null;
  while (Date.now() - startedAt < timeoutMs) {
    const now = Date.now();
    const frame = screen.grab();
    const d = differing(frame, last);
    if (d > 0) frames.push({ t: now, frame });
    if (d > SETTLED_SLACK) lastChange = now;
    last = frame;
    if (lastChange !== null && now - lastChange > SETTLE_MS) break;
    await sleep(10);
  }
  if (lastChange === null) throw new Error("nothing appeared on the screen");
  if (process.env.BENCH_SHOTS) {
    // What the figure was read from, to look at: the settled screen.
    await execFileAsync("import", ["-window", "root", path.join(process.env.BENCH_SHOTS, `settled-${startedAt}.png`)], {
      env: { ...process.env, DISPLAY: screen.display },
    });
  }
  const final = frames[frames.length - 1].frame;
  let i = frames.length - 1;
  while (i > 0 && differing(frames[i - 1].frame, final) <= SETTLED_SLACK) i--;
  return frames[i].t - startedAt;
}

// ---- the programs -------------------------------------------------------------------------------

async function stopTree(child) {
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

// The shipped program (or the floor build): on screen only (it cannot be asked when its script ran).
async function windowOnScreen(display, screen, program = programPath("tarvo")) {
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
const FIRST_SCRIPT = `
  const mark = performance.getEntriesByName('tarvo:first-script')[0];
  if (mark) return performance.timeOrigin + mark.startTime;
  const nav = document.readyState === 'loading' ? null : performance.getEntriesByType('navigation')[0];
  return nav && nav.domContentLoadedEventStart > 0 ? performance.timeOrigin + nav.domContentLoadedEventStart : null;`;

// The automation build through WebKitWebDriver; the clock starts when the session is requested.
async function windowFirstScript(display) {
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

async function bareWebKit(display, screen, url) {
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
function startChromium(display, home, port, url) {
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

async function withChromiumPage(port, url, use) {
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

async function chromiumStartup(display, screen, url) {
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

// ---- signed in on the home screen -------------------------------------------------------------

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
let pssWithOthers = 0;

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

async function windowHome(display) {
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

async function chromiumHome(display, url) {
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

// ---- the other two benchmarks, whose lines are read back --------------------------------------

async function runBench(script, ...args) {
  // A bench that fails part-way still gives the lines it printed.
  const { stdout, stderr } = await execFileAsync(
    process.execPath,
    [path.join(repoRoot, "bench", script), "--runs", String(RUNS), ...args],
    { maxBuffer: 1 << 24 },
  ).catch((error) => ({ stdout: error.stdout ?? "", stderr: error.stderr || String(error) }));
  // A place that failed there is reported on its stderr and left out of its table.
  if (stderr.replace(/[.\s]/g, "")) console.error(`${script}:\n${stderr.trimEnd()}`);
  return stdout;
}

const numberIn = (text, re) => {
  const m = re.exec(text);
  return m ? Number(m[1].replace(/,/g, "")) : NaN;
};

// The window's column of a messenger-bench row (the last column, when the window ran).
function windowCell(table, row) {
  const header = table.split("\n").find((l) => l.includes("Chromium (no local db)")) ?? "";
  const line = table.split("\n").find((l) => l.trimEnd().startsWith(row) && l.slice(0, 64).trim() === row.trim());
  if (!header.includes("Tarvo window") || !line) return NaN;
  return Number(line.slice(64).trim().split(/\s+/).at(-1));
}

// ---- report -------------------------------------------------------------------------------------

const fmt = {
  ms: (x) => `${x.toFixed(0)} ms`,
  mb: (kb) => `${(kb / 1024).toFixed(0)} MB`,
  x: (a) => `${a.toFixed(2)}x`,
};

function printTable(rows) {
  const width = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) console.log(r.map((cell, i) => String(cell).padEnd(width[i])).join("   "));
}

// ---- the setting every program runs in ----------------------------------------------------------

// A session bus as on a desktop: without one WebKit starts noticeably slower, and the window and the
// bare window would make other accessibility choices than on a user's machine.
async function startSessionBus() {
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

// The shipped program with an asset store of the floor page only, built once into its own folder.
async function buildFloorProgram() {
  await execFileAsync(
    "cmake",
    ["-S", repoRoot, "-B", FLOOR_BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", `-DTARVO_DIST_DIR=${FLOOR_PAGE}`],
    { maxBuffer: 1 << 24 },
  );
  await execFileAsync("cmake", ["--build", FLOOR_BUILD, "--target", "tarvo"], { maxBuffer: 1 << 24 });
}

// What the asset store keeps of dist/: every file as a Brotli stream of the highest quality, as the
// build's generator writes them.
function storedAssetBytes(root = DIST_DIR) {
  let total = 0;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = path.join(dir, name);
      if (statSync(file).isDirectory()) walk(file);
      else
        total += zlib.brotliCompressSync(readFileSync(file), {
          params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
        }).length;
    }
  };
  walk(root);
  return total;
}

async function main() {
  for (const f of [programPath("tarvo"), programPath("tarvo-automation"), path.join(DIST_DIR, "index.html")]) {
    if (!existsSync(f)) throw new Error(`${f} is missing: run make build first`);
  }
  await execFileAsync("cmake", ["--build", buildDir(), "--target", "tarvo-bare-webkit"]);
  await buildFloorProgram();
  const bus = await startSessionBus();
  // Every program started from here on, the other benchmarks included, finds it.
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  console.log(
    `side-by-side: ${RUNS} alternating runs, medians; load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(" ")}, ${os.cpus().length} CPUs; a session bus for every program`,
  );

  const fbdir = mkdtempSync(path.join(os.tmpdir(), "tarvo-bench-fb-"));
  const display = await startDisplay({ fbdir });
  const screen = screenReader(fbdir, display.display);
  screen.grab(); // the empty screen, before anything starts
  const dist = await startStaticServer();
  const floor = await startStaticServer(FLOOR_PAGE);
  const backend = await startTestBackend();
  const f = {
    winScreen: [],
    winFloorScreen: [],
    winScript: [],
    bareScreen: [],
    bareScript: [],
    bareFloorScreen: [],
    bareFloorScript: [],
    chScreen: [],
    chScript: [],
    chFloorScreen: [],
    chFloorScript: [],
  };
  // Memory is compared run by run (the goal holds for every run), so a failed place leaves a hole.
  const home = { win: Array(RUNS).fill(null), ch: Array(RUNS).fill(null) };
  const attempt = async (what, job) => {
    try {
      return await job();
    } catch (error) {
      console.error(`${what}: ${error.message}`);
      return null;
    }
  };
  const into = (key, value) => value !== null && f[key].push(value);
  try {
    for (let i = 0; i < RUNS; i++) {
      // The order turns each run, so no place always goes first on a warm (or busy) machine.
      const steps = [
        async () => {
          into("winScreen", await attempt("window on screen", () => windowOnScreen(display, screen)));
          into("winScript", await attempt("window first script", () => windowFirstScript(display)));
        },
        async () =>
          into(
            "winFloorScreen",
            await attempt("window, floor page", () => windowOnScreen(display, screen, FLOOR_PROGRAM)),
          ),
        async () => {
          const r = await attempt("bare WebKit", () => bareWebKit(display, screen, dist.url));
          if (r) (f.bareScreen.push(r.onScreen), f.bareScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("bare WebKit, floor page", () => bareWebKit(display, screen, floor.url));
          if (r) (f.bareFloorScreen.push(r.onScreen), f.bareFloorScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("Chromium", () => chromiumStartup(display, screen, dist.url));
          if (r) (f.chScreen.push(r.onScreen), f.chScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("Chromium, floor page", () => chromiumStartup(display, screen, floor.url));
          if (r) (f.chFloorScreen.push(r.onScreen), f.chFloorScript.push(r.firstScript));
        },
        async () => (home.win[i] = await attempt("window home screen", () => windowHome(display))),
        async () => (home.ch[i] = await attempt("Chromium home screen", () => chromiumHome(display, dist.url))),
      ];
      for (let k = 0; k < steps.length; k++) await steps[(k + i) % steps.length]();
      process.stderr.write(".");
    }
    process.stderr.write("\n");
  } finally {
    await backend.stop();
    await floor.stop();
    await dist.stop();
    screen.close();
    await display.stop();
    rmSync(fbdir, { recursive: true, force: true });
  }

  // Each of these starts its own backend on 127.0.0.1:3001, so they run after ours has stopped.
  const host = await runBench("host-bench.mjs", "--bridge-only");
  const messenger = await runBench("messenger-bench.mjs");
  await bus.stop();

  const m = Object.fromEntries(Object.entries(f).map(([k, v]) => [k, v.length ? median(v) : NaN]));
  const present = (xs) => xs.filter((x) => x !== null);
  m.winHome = present(home.win).length ? median(present(home.win)) : NaN;
  m.chHome = present(home.ch).length ? median(present(home.ch)) : NaN;
  const pssRatios = home.win.flatMap((w, i) => (w !== null && home.ch[i] !== null ? [w / home.ch[i]] : []));
  const worstPss = pssRatios.length ? Math.max(...pssRatios) : NaN;
  const assets = storedAssetBytes();

  console.log();
  printTable([
    ["", "Tarvo window", "bare WebKitGTK", "Chromium --app"],
    ["exec -> first page script", fmt.ms(m.winScript), fmt.ms(m.bareScript), fmt.ms(m.chScript)],
    ["  ... minimal static page (floor)", "—", fmt.ms(m.bareFloorScript), fmt.ms(m.chFloorScript)],
    ["exec -> sign-in card on screen", fmt.ms(m.winScreen), fmt.ms(m.bareScreen), fmt.ms(m.chScreen)],
    ["  ... minimal static page (floor)", fmt.ms(m.winFloorScreen), fmt.ms(m.bareFloorScreen), fmt.ms(m.chFloorScreen)],
    ["PSS, signed in, home screen", fmt.mb(m.winHome), "—", fmt.mb(m.chHome)],
  ]);
  console.log(
    `  PSS per run (window / Chromium): ${home.win
      .map((w, i) => `${w === null ? "—" : fmt.mb(w)} / ${home.ch[i] === null ? "—" : fmt.mb(home.ch[i])}`)
      .join(", ")}` + (pssWithOthers ? `; ${pssWithOthers} of the samplings ran beside other engine processes` : ""),
  );
  console.log(`  stored assets: ${assets.toLocaleString("en")} bytes (Brotli streams of dist/)`);

  const seqUs = numberIn(host, /sequential plugin:app\|version: .*\(([\d.]+) µs per call\)/);
  const cacheWrite = numberIn(host, /message cache, .* written in ([\d,.]+) ms/);
  const cacheRead = numberIn(host, /message cache, .* read in ([\d,.]+) ms/);
  const open = "open offline, cache of 5000";
  const live = "append 1000 live messages";
  const openPaint = windowCell(messenger, `  first paint (${open})`);
  const openLongest = windowCell(messenger, `  longest frame (${open})`);
  const openOver = windowCell(messenger, `  frames > 50 ms (${open})`);
  const liveLongest = windowCell(messenger, `  longest frame (${live})`);
  const liveOver = windowCell(messenger, `  frames > 50 ms (${live})`);

  const goals = [
    ["on screen <= 1.05x the window's floor page", m.winScreen / m.winFloorScreen, 1.05, fmt.x],
    ["on screen <= 0.8x Chromium app mode", m.winScreen / m.chScreen, 0.8, fmt.x],
    ["first script <= 1.0x the bare WebKit window", m.winScript / m.bareScript, 1.0, fmt.x],
    ["PSS on the home screen <= 0.5x Chromium, every run (worst run)", worstPss, 0.5, fmt.x],
    ["5,000 cached messages written <= 100 ms", cacheWrite, 100, fmt.ms],
    ["5,000 cached messages read <= 50 ms", cacheRead, 50, fmt.ms],
    ["channel with 5,000 cached messages paints <= 150 ms", openPaint, 150, fmt.ms],
    ["  ... its longest frame <= 50 ms", openLongest, 50, fmt.ms],
    ["1,000 live messages: longest frame <= 50 ms", liveLongest, 50, fmt.ms],
    ["sequential round trip <= 0.25 ms", seqUs / 1000, 0.25, (x) => `${x.toFixed(3)} ms`],
    ["stored assets <= 0.5x the reference 398,122 bytes", assets / REFERENCE_ASSET_BYTES, 0.5, fmt.x],
  ];
  console.log("\ngoals (window figures):");
  printTable(
    goals.map(([name, value, limit, show]) => [
      name,
      Number.isNaN(value) ? "not measured" : show(value),
      Number.isNaN(value) ? "NOT met (not measured)" : value <= limit ? "met" : "NOT met",
    ]),
  );
  console.log(`  (frames over 50 ms: channel open ${openOver}, live messages ${liveOver})`);
  console.log("\n--- host-bench ---\n" + host.trimEnd());
  console.log("\n--- messenger-bench ---\n" + messenger.trimEnd());
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
