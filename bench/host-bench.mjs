#!/usr/bin/env node
// Prints how the host compares with the same web UI in Chromium's app mode, and what a bridge
// call costs. Run by hand: `node bench/host-bench.mjs [--runs N]` (see bench/README.md).

import { execFile } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";

import { buildDir, freePort, freshHome, launchApp, programPath, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { peakPssKb } from "./pss.mjs";
import { median } from "./side-by-side/median.mjs";
import { start, startChromium, stopTree, withChromiumPage } from "./side-by-side/programs.mjs";
import { FIRST_SCRIPT, windowFirstScript } from "./side-by-side/startup.mjs";
import { DIST_DIR as DIST, startStaticServer } from "../tests/web-e2e/harness.mjs";

const execFileAsync = promisify(execFile);

const argRuns = process.argv.indexOf("--runs");
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 5;
// The bridge and cache figures alone, as bench/side-by-side.mjs asks for them.
const BRIDGE_ONLY = process.argv.includes("--bridge-only");
const CALLS = 10_000;
const SAMPLE_MS = 6_000; // how long memory is watched after start

// ---- Tarvo ------------------------------------------------------------------------------

async function tarvoMemory(display) {
  const home = freshHome("tarvo-bench-");
  const child = start(programPath("tarvo"), [], display, home);
  try {
    return await peakPssKb(child.pid, SAMPLE_MS);
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}

// ---- Chromium app mode (headed) ---------------------------------------------------------------

async function chromiumRun(display, url) {
  const home = freshHome("tarvo-bench-");
  const port = await freePort();
  const startedAt = Date.now();
  const child = startChromium(display, home, port, url);
  try {
    const memory = peakPssKb(child.pid, SAMPLE_MS);
    const at = await withChromiumPage(
      port,
      url,
      (page) =>
        waitFor(() => page.evaluate(`(() => { ${FIRST_SCRIPT} })()`), {
          timeoutMs: 30_000,
          what: "the first page script",
        }),
      { timeoutMs: 30_000 },
    );
    return { startupMs: at - startedAt, peakKb: await memory };
  } finally {
    await stopTree(child);
    rmSync(home.root, { recursive: true, force: true });
  }
}

// ---- bridge calls --------------------------------------------------------------------------

const CALL_LOOP = `
const [cmd, args, n, concurrent, done] = arguments;
const t0 = performance.now();
const one = () => window.__TARVO__.invoke(cmd, args);
(async () => {
  try {
    if (concurrent) await Promise.all(Array.from({ length: n }, one));
    else for (let i = 0; i < n; i++) await one();
    done({ ms: performance.now() - t0 });
  } catch (e) { done({ error: String(e) }); }
})();`;

const SELECT_LOOP = `
const [db, query, n, keys, done] = arguments;
const t0 = performance.now();
(async () => {
  try {
    let rows = 0;
    for (let i = 0; i < n; i++) {
      rows += (await window.__TARVO__.invoke('plugin:sql|select', { db, query, values: [i % keys + 1] })).length;
    }
    done({ ms: performance.now() - t0, rows });
  } catch (e) { done({ error: String(e) }); }
})();`;

// The message cache's own table and statements: 5,000 messages written the way the messenger
// writes a history (upserts of CACHE_BATCH rows per call), then read back in one select with the
// rows as lists under their column names (as the page reads the cache), and once more as objects.
const CACHE_ROWS = 5_000;
const CACHE_BATCH = 500;
const CACHE_LOOP = `
const [db, n, batch, round, done] = arguments;
const call = (cmd, args) => window.__TARVO__.invoke(cmd, args);
(async () => {
  try {
    await call('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS message_cache (id INTEGER NOT NULL, channel_id INTEGER NOT NULL, user_id INTEGER, user_login TEXT, body TEXT NOT NULL, created_at TEXT NOT NULL, cached_at TEXT NOT NULL, PRIMARY KEY (channel_id, id))', values: [] });
    const channel = 100 + round;
    const row = '(?, ?, ?, ?, ?, ?, ?)';
    const t0 = performance.now();
    for (let start = 0; start < n; start += batch) {
      const count = Math.min(batch, n - start);
      const values = [];
      for (let i = start; i < start + count; i++) {
        values.push(i + 1, channel, 1 + (i % 2), i % 2 ? 'bob' : 'alice', 'bench message ' + i + ': the quick brown fox jumps over the lazy dog', new Date(Date.UTC(2025, 0, 1) + i * 1000).toISOString(), new Date().toISOString());
      }
      await call('plugin:sql|execute', { db, query: 'INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at) VALUES ' + Array(count).fill(row).join(', ') + ' ON CONFLICT(channel_id, id) DO UPDATE SET user_id = excluded.user_id, user_login = excluded.user_login, body = excluded.body, created_at = excluded.created_at, cached_at = excluded.cached_at', values });
    }
    const query = 'SELECT id, channel_id, user_id, user_login, body, created_at FROM message_cache WHERE channel_id = ? ORDER BY created_at ASC';
    const t1 = performance.now();
    const lists = await call('plugin:sql|select', { db, query, values: [channel], rowForm: 'arrays' });
    const t2 = performance.now();
    const objects = await call('plugin:sql|select', { db, query, values: [channel] });
    const t3 = performance.now();
    if (lists.rows.length !== objects.length) throw new Error('the two reads answered ' + lists.rows.length + ' and ' + objects.length + ' rows');
    done({ write: t1 - t0, read: t2 - t1, readObjects: t3 - t2, rows: objects.length });
  } catch (e) { done({ error: String(e) }); }
})();`;

async function timed(app, script, args) {
  const r = await app.session.executeAsync(script, args, 600_000);
  if (r.error) throw new Error(r.error);
  return r;
}

const QUERY = "SELECT id, name, score FROM t WHERE id = ?";
const KEYS = 100;

const SQL_BENCH = path.join(buildDir(), "bench", "tarvo-sql-bench");

async function nativeSelectMs(file) {
  const { stdout } = await execFileAsync(SQL_BENCH, [file, QUERY, String(CALLS), String(KEYS)]);
  return JSON.parse(stdout).ms;
}

async function bridgeFigures(display) {
  const app = await launchApp(display);
  try {
    const out = { sequential: [], concurrent: [], select: [], native: [] };
    for (let i = 0; i < RUNS; i++) {
      out.sequential.push((await timed(app, CALL_LOOP, ["plugin:app|version", {}, CALLS, false])).ms);
      out.concurrent.push((await timed(app, CALL_LOOP, ["plugin:app|version", {}, CALLS, true])).ms);
    }
    const file = path.join(app.dataDir, "bench.db");
    const db = `sqlite:${file}`;
    const setup = [
      ["plugin:sql|load", { db }],
      [
        "plugin:sql|execute",
        { db, query: "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)", values: [] },
      ],
    ];
    for (let k = 1; k <= KEYS; k++) {
      setup.push([
        "plugin:sql|execute",
        { db, query: "INSERT INTO t VALUES (?, ?, ?)", values: [k, `name ${k}`, k / 3] },
      ]);
    }
    for (const [cmd, args] of setup) {
      const r = await app.invoke(cmd, args);
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
    }
    out.cacheWrite = [];
    out.cacheRead = [];
    out.cacheReadObjects = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await timed(app, CACHE_LOOP, [db, CACHE_ROWS, CACHE_BATCH, i]);
      if (r.rows !== CACHE_ROWS) throw new Error(`cache read answered ${r.rows} rows, expected ${CACHE_ROWS}`);
      out.cacheWrite.push(r.write);
      out.cacheRead.push(r.read);
      out.cacheReadObjects.push(r.readObjects);
    }
    await execFileAsync("cmake", ["--build", buildDir(), "--target", "tarvo-sql-bench"]);
    for (let i = 0; i < RUNS; i++) {
      const r = await timed(app, SELECT_LOOP, [db, QUERY, CALLS, KEYS]);
      if (r.rows !== CALLS) throw new Error(`select answered ${r.rows} rows, expected ${CALLS}`);
      out.select.push(r.ms);
      out.native.push(await nativeSelectMs(file));
    }
    return out;
  } finally {
    await app.stop();
  }
}

// ---- report --------------------------------------------------------------------------------

const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;

async function main() {
  for (const f of [programPath("tarvo"), programPath("tarvo-automation"), path.join(DIST, "index.html")]) {
    if (!existsSync(f)) throw new Error(`${f} is missing: run make build first`);
  }
  console.log(`host-bench: ${RUNS} runs each, medians; ${CALLS.toLocaleString("en")} calls per loop`);
  const display = await startDisplay();
  const dist = await startStaticServer();
  try {
    const t = { startup: [], memory: [] };
    const c = { startup: [], memory: [] };
    for (let i = 0; i < (BRIDGE_ONLY ? 0 : RUNS); i++) {
      t.startup.push(await windowFirstScript(display));
      t.memory.push(await tarvoMemory(display));
      const r = await chromiumRun(display, dist.url);
      c.startup.push(r.startupMs);
      c.memory.push(r.peakKb);
      process.stderr.write(".");
    }
    process.stderr.write("\n");
    const b = await bridgeFigures(display);

    const rows = [
      ["", "Tarvo", "Chromium --app", "Tarvo / Chromium"],
      [
        "exec -> first page script",
        ms(median(t.startup)),
        ms(median(c.startup)),
        ratio(median(t.startup), median(c.startup)),
      ],
      [
        "peak memory, all processes (PSS)",
        mb(median(t.memory)),
        mb(median(c.memory)),
        ratio(median(t.memory), median(c.memory)),
      ],
    ];
    const width = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
    if (!BRIDGE_ONLY) {
      for (const r of rows) console.log(r.map((cell, i) => cell.padEnd(width[i])).join("   "));
      console.log();
    }
    const perCall = (total) => `${ms(total)} (${((total * 1000) / CALLS).toFixed(1)} µs per call)`;
    const n = CALLS.toLocaleString("en");
    console.log(`bridge, ${n} sequential plugin:app|version: ${perCall(median(b.sequential))}`);
    console.log(`bridge, ${n} concurrent plugin:app|version: ${perCall(median(b.concurrent))}`);
    console.log(
      `message cache, ${CACHE_ROWS.toLocaleString("en")} rows through the bridge: written in ${ms(median(b.cacheWrite))} ` +
        `(${Math.ceil(CACHE_ROWS / CACHE_BATCH)} calls), read in ${ms(median(b.cacheRead))} (one call, rows as lists as ` +
        `the page reads them; as objects ${ms(median(b.cacheReadObjects))})`,
    );
    console.log(
      `sql select x${n} (one row of ${KEYS}): bridge ${perCall(median(b.select))}, ` +
        `native C++ ${perCall(median(b.native))}, bridge / native ${ratio(median(b.select), median(b.native))}`,
    );
  } finally {
    await dist.stop();
    await display.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
