#!/usr/bin/env node
// Everything the performance goals are read from, in one run: start-up and memory of the window,
// Chromium's app mode and a bare WebKitGTK window on the same dist/, in alternating order, then the
// bridge and messenger figures of host-bench and messenger-bench; medians, ratios and each goal
// marked met or not. Run by hand: `node bench/side-by-side.mjs [--runs N]` (see bench/README.md).
// The parts are in side-by-side/.

import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { buildDir, programPath } from "../tests/e2e/harness.mjs";
import { DIST_DIR } from "../tests/web-e2e/harness.mjs";
import { buildFloorProgram } from "./side-by-side/floor.mjs";
import { runBench } from "./side-by-side/other-benches.mjs";
import { measurePlaces } from "./side-by-side/places.mjs";
import { execFileAsync, startSessionBus } from "./side-by-side/programs.mjs";
import { printReport } from "./side-by-side/report.mjs";

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 3;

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

  const { f, home } = await measurePlaces(RUNS);

  // Each of these starts its own backend on 127.0.0.1:3001, so they run after ours has stopped.
  const host = await runBench("host-bench.mjs", RUNS, "--bridge-only");
  const messenger = await runBench("messenger-bench.mjs", RUNS);
  await bus.stop();

  printReport({ f, home, host, messenger });
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
