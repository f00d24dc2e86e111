// Sends many seeded random calls through the bridge of the real window (automation build) and
// prints calls per second, crashes, hangs and the host's memory before and after.
//
//   node bench/fuzz-bench.mjs [--calls 100000] [--batch 5000] [--seed 1] [--max-text 65536]
//
// Needs no display (it starts its own Xvfb). A crash is the host process ending during a batch;
// the window is then started again and the run goes on. A hang is a call without an answer
// within 20 s. Calls whose answer is not one the host may give are counted as well.

import { readFileSync } from "node:fs";
import path from "node:path";

import { DISRUPTIVE, FUZZ } from "../tests/e2e/fuzz-calls.mjs";
import { OWN_COMMANDS, grantedKeys } from "../tests/e2e/granted-keys.mjs";
import { launchApp, startDisplay } from "../tests/e2e/harness.mjs";
import { hostPid, isAlive } from "../tests/e2e/processes.mjs";

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

const CALLS = option("calls", 100_000);
const BATCH = option("batch", 5_000);
const SEED = option("seed", 1);
const MAX_TEXT = option("max-text", 65_536);

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? NaN);
}

async function start(display) {
  const app = await launchApp(display);
  const db = `sqlite:${path.join(app.dataDir, "fuzz.db")}`;
  for (const [cmd, args] of [
    ["plugin:sql|load", { db }],
    ["plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS t (v)", values: [] }],
  ]) {
    const r = await app.invoke(cmd, args);
    if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
  }
  return { app, db, host: hostPid(app), nowhere: path.join(app.home.root, "nowhere") + path.sep };
}

const display = await startDisplay();
let run = await start(display);
const memoryBefore = residentKiB(run.host);
let crashes = 0;
let hangs = 0;
let unexpected = 0;
let sent = 0;
let busyMs = 0;
const samples = [];

try {
  for (let batch = 0; sent < CALLS; batch++) {
    const count = Math.min(BATCH, CALLS - sent);
    const began = performance.now();
    let result;
    try {
      result = await run.app.session.executeAsync(
        FUZZ,
        [SEED + batch, count, [...grantedKeys], OWN_COMMANDS, [...DISRUPTIVE], run.db, run.nowhere, MAX_TEXT],
        600_000,
      );
    } catch (e) {
      result = { error: String(e?.message ?? e) };
    }
    busyMs += performance.now() - began;
    sent += count;
    if (!isAlive(run.host)) {
      crashes++;
      console.log(`batch ${batch}: the host ended (${result.error ?? "no error from the page"})`);
      await run.app.stop();
      run = await start(display);
      continue;
    }
    if (result.error) {
      console.log(`batch ${batch}: ${result.error}`);
      continue;
    }
    const batchHangs = result.problems.filter((p) => p.problem.startsWith("no answer")).length;
    hangs += batchHangs;
    unexpected += result.problemCount - batchHangs;
    if (result.problemCount) samples.push(...result.problems.slice(0, 3));
    process.stdout.write(`\rcalls sent: ${sent}`);
  }
  process.stdout.write("\n");
  const memoryAfter = residentKiB(run.host);
  console.log(`calls:               ${sent} (seed ${SEED}, batches of ${BATCH}, texts up to ${MAX_TEXT} characters)`);
  console.log(`calls per second:    ${Math.round(sent / (busyMs / 1000))}`);
  console.log(`crashes:             ${crashes}`);
  console.log(`hangs:               ${hangs}`);
  console.log(`unexpected answers:  ${unexpected}`);
  console.log(
    `host memory (RSS):   ${Math.round(memoryBefore / 1024)} MiB before, ${Math.round(memoryAfter / 1024)} MiB after`,
  );
  for (const s of samples.slice(0, 10)) console.log("  ", JSON.stringify(s));
} finally {
  await run.app.stop();
  await display.stop();
}
