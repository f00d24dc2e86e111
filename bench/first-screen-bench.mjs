#!/usr/bin/env node
// The first screen alone, for quick checks between full side-by-side runs: the shipped window and the
// floor program, in turn, on one Xvfb display with a session bus, each start read from the screen
// (when the picture it settles on first shows, and when anything first shows). Medians of --runs.
// `--also NAME=PROGRAM` adds another build of the program to the turn (a build of another dist/, say).

import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { freshHome, programPath, startDisplay } from "../tests/e2e/harness.mjs";
import { buildFloorProgram, FLOOR_PROGRAM } from "./side-by-side/floor.mjs";
import { median } from "./side-by-side/median.mjs";
import { start, startSessionBus, stopTree } from "./side-by-side/programs.mjs";
import { screenReader, untilSettled } from "./side-by-side/screen.mjs";

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 5;

async function onScreen(display, screen, program) {
  const home = freshHome("tarvo-bench-");
  await screen.cleared();
  const startedAt = Date.now();
  const child = start(program, [], display, home);
  try {
    return await untilSettled(screen, startedAt, { withFirstChange: true });
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}

async function main() {
  await buildFloorProgram();
  const bus = await startSessionBus();
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const fbdir = mkdtempSync(path.join(os.tmpdir(), "tarvo-bench-fb-"));
  const display = await startDisplay({ fbdir });
  const screen = screenReader(fbdir, display.display);
  screen.grab();
  const places = { window: programPath("tarvo"), floor: FLOOR_PROGRAM };
  process.argv.forEach((arg, i) => {
    if (arg !== "--also") return;
    const [name, program] = process.argv[i + 1].split("=");
    places[name] = program;
  });
  const figures = Object.fromEntries(Object.keys(places).map((k) => [k, { settled: [], first: [] }]));
  try {
    for (let i = 0; i < RUNS; i++) {
      const names = Object.keys(places);
      for (let k = 0; k < names.length; k++) {
        const name = names[(k + i) % names.length];
        try {
          const r = await onScreen(display, screen, places[name]);
          figures[name].settled.push(r.settled);
          figures[name].first.push(r.firstChange);
        } catch (error) {
          console.error(`${name}: ${error.message}`);
        }
      }
      process.stderr.write(".");
    }
    process.stderr.write("\n");
  } finally {
    screen.close();
    await display.stop();
    await bus.stop();
    rmSync(fbdir, { recursive: true, force: true });
  }
  const ms = (v) => `${Math.round(v)} ms`;
  console.log(`first screen: ${RUNS} alternating runs, medians (exec -> anything on screen / the settled picture)`);
  for (const [name, f] of Object.entries(figures)) {
    console.log(
      `  ${name.padEnd(8)} ${ms(median(f.first)).padStart(8)} / ${ms(median(f.settled)).padStart(8)}   runs: ${f.settled.join(" ")}`,
    );
  }
  console.log(
    `  window / floor, settled: ${(median(figures.window.settled) / median(figures.floor.settled)).toFixed(2)}x`,
  );
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
