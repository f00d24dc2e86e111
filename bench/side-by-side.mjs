#!/usr/bin/env node
// Everything the performance goals are read from, in one run: start-up and memory of the window,
// Chromium's app mode and a bare WebKitGTK window on the same dist/, in alternating order, then the
// bridge and messenger figures of host-bench and messenger-bench; medians, ratios and each goal
// marked met or not. Run by hand: `node bench/side-by-side.mjs [--runs N]` (see bench/README.md).

import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { buildDir, programPath, startDisplay } from "../tests/e2e/harness.mjs";
import { DIST_DIR, startStaticServer, startTestBackend } from "../tests/web-e2e/harness.mjs";
import { chromiumHome, windowHome } from "./side-by-side/home.mjs";
import { bareWebKit, chromiumStartup, windowFirstScript, windowOnScreen } from "./side-by-side/programs.mjs";
import { fmt, median, numberIn, printTable, runBench, windowCell } from "./side-by-side/report.mjs";
import { screenReader } from "./side-by-side/screen.mjs";

const execFileAsync = promisify(execFile);

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 3;

async function main() {
  for (const f of [programPath("tarvo"), programPath("tarvo-automation"), path.join(DIST_DIR, "index.html")]) {
    if (!existsSync(f)) throw new Error(`${f} is missing: run make build first`);
  }
  await execFileAsync("cmake", ["--build", buildDir(), "--target", "tarvo-bare-webkit"]);
  console.log(
    `side-by-side: ${RUNS} alternating runs, medians; load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(" ")}, ${os.cpus().length} CPUs`,
  );

  const fbdir = mkdtempSync(path.join(os.tmpdir(), "tarvo-bench-fb-"));
  const display = await startDisplay({ fbdir });
  const screen = screenReader(fbdir, display.display);
  screen.grab(); // the empty screen, before anything starts
  const dist = await startStaticServer();
  const backend = await startTestBackend();
  const f = {
    winScreen: [],
    winScript: [],
    winHome: [],
    bareScreen: [],
    bareScript: [],
    chScreen: [],
    chScript: [],
    chHome: [],
  };
  const attempt = async (what, job) => {
    try {
      return await job();
    } catch (error) {
      console.error(`${what}: ${error.message}`);
      return null;
    }
  };
  try {
    for (let i = 0; i < RUNS; i++) {
      // The order turns each run, so no place always goes first on a warm (or busy) machine.
      const steps = [
        async () => {
          const s = await attempt("window on screen", () => windowOnScreen(display, screen));
          if (s !== null) f.winScreen.push(s);
          const t = await attempt("window first script", () => windowFirstScript(display));
          if (t !== null) f.winScript.push(t);
        },
        async () => {
          const r = await attempt("bare WebKit", () => bareWebKit(display, screen, dist.url));
          if (r) (f.bareScreen.push(r.onScreen), f.bareScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("Chromium", () => chromiumStartup(display, screen, dist.url));
          if (r) (f.chScreen.push(r.onScreen), f.chScript.push(r.firstScript));
        },
        async () => {
          const kb = await attempt("window home screen", () => windowHome(display));
          if (kb !== null) f.winHome.push(kb);
        },
        async () => {
          const kb = await attempt("Chromium home screen", () => chromiumHome(display, dist.url));
          if (kb !== null) f.chHome.push(kb);
        },
      ];
      for (let k = 0; k < steps.length; k++) await steps[(k + i) % steps.length]();
      process.stderr.write(".");
    }
    process.stderr.write("\n");
  } finally {
    await backend.stop();
    await dist.stop();
    screen.close();
    await display.stop();
    rmSync(fbdir, { recursive: true, force: true });
  }

  // Each of these starts its own backend on 127.0.0.1:3001, so they run after ours has stopped.
  const host = await runBench("host-bench.mjs", RUNS, "--bridge-only");
  const messenger = await runBench("messenger-bench.mjs", RUNS);

  const m = Object.fromEntries(Object.entries(f).map(([k, v]) => [k, v.length ? median(v) : NaN]));
  console.log();
  printTable([
    ["", "Tarvo window", "bare WebKitGTK", "Chromium --app"],
    ["exec -> first page script", fmt.ms(m.winScript), fmt.ms(m.bareScript), fmt.ms(m.chScript)],
    ["exec -> sign-in card on screen", fmt.ms(m.winScreen), fmt.ms(m.bareScreen), fmt.ms(m.chScreen)],
    ["PSS, signed in, home screen", fmt.mb(m.winHome), "—", fmt.mb(m.chHome)],
  ]);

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
    ["on screen <= 0.7x Chromium app mode", m.winScreen / m.chScreen, 0.7, fmt.x],
    ["first script <= 1.05x the bare WebKit window", m.winScript / m.bareScript, 1.05, fmt.x],
    ["PSS on the home screen <= 0.5x Chromium", m.winHome / m.chHome, 0.5, fmt.x],
    ["5,000 cached messages written <= 100 ms", cacheWrite, 100, fmt.ms],
    ["5,000 cached messages read <= 50 ms", cacheRead, 50, fmt.ms],
    ["channel with 5,000 cached messages paints <= 150 ms", openPaint, 150, fmt.ms],
    ["  ... its longest frame <= 50 ms", openLongest, 50, fmt.ms],
    ["1,000 live messages: longest frame <= 50 ms", liveLongest, 50, fmt.ms],
    ["sequential round trip <= 0.25 ms", seqUs / 1000, 0.25, (x) => `${x.toFixed(3)} ms`],
  ];
  console.log("\ngoals (window figures):");
  printTable(
    goals.map(([name, value, limit, show]) => [
      name,
      Number.isNaN(value) ? "not measured" : show(value),
      Number.isNaN(value) ? "?" : value <= limit ? "met" : "NOT met",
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
