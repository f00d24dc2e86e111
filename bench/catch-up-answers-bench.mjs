#!/usr/bin/env node
// How long each size of the chat's catch-up request takes to arrive and be read in a page, on loopback
// and on slower links (Chromium's network throttling), so that the request deadline can be judged
// against it. Run by hand, inside a private network namespace:
//   unshare -n bash -c 'ip link set lo up && node bench/catch-up-answers-bench.mjs [--body N] [--rates 0,8,2,1,0.5]'
// See bench/README.md.

import { createRequire } from "node:module";
import path from "node:path";

import { repoRoot } from "../tests/e2e/harness.mjs";
import { startBackend } from "../tests/backend/server.mjs";
import { startBrowser } from "../tests/web-e2e/harness.mjs";

const require = createRequire(path.join(repoRoot, "tests/package.json"));
require.resolve("playwright-core"); // fail early with a clear message when tests/ has no dependencies

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
// About 400 bytes of JSON a message with bodies of 270 characters: 5,000 of them are the "about 2 MB"
// a slow catch-up was seen to carry.
const BODY_LENGTH = Number(option("--body", "270"));
// Link rates in Mbit/s; 0 is loopback as it is.
const RATES = option("--rates", "0,8,2,1,0.5").split(",").map(Number);
const LIMITS = [50, 250, 1_250, 5_000];
// The client's time limit for each history request (web/api/requestDeadline.ts), and how long one reading is
// waited for before it is reported as longer than that.
const DEADLINE_MS = 20_000;
const GIVE_UP_MS = 2 * DEADLINE_MS;
// Round trip added on a throttled link, as a poor connection has.
const LATENCY_MS = 100;

function messages(count) {
  const start = Date.parse("2025-05-01T09:00:00.000Z");
  const words = "the quick brown fox jumps over the lazy dog ";
  return Array.from({ length: count }, (_, i) => ({
    id: 1_000 + i,
    channel_id: 1,
    user_id: 1 + (i % 2),
    user_login: i % 2 ? "bob" : "alice",
    body: `${i}: ${words.repeat(Math.ceil(BODY_LENGTH / words.length))}`.slice(0, BODY_LENGTH),
    created_at: new Date(start + i * 1000).toISOString(),
  }));
}

// In the page: asks for the history of one limit and reads it as the chat does, answering the
// milliseconds from the request to the parsed list, or null when it took longer than `giveUpMs`.
async function fetchAndRead({ limit, token, giveUpMs }) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), giveUpMs);
  const started = performance.now();
  try {
    const res = await fetch(`/api/messages?channel_id=1&limit=${limit}`, {
      headers: { Authorization: `Bearer ${token}` },
      signal: abort.signal,
      cache: "no-store",
    });
    const list = JSON.parse(await res.text());
    if (list.length !== limit) throw new Error(`${list.length} messages instead of ${limit}`);
    return performance.now() - started;
  } catch (err) {
    if (abort.signal.aborted) return null;
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

const backend = await startBackend({ port: 0 });
const browser = await startBrowser();
try {
  const bytes = {};
  for (const limit of LIMITS) {
    const body = JSON.stringify(messages(limit));
    bytes[limit] = Buffer.byteLength(body);
    backend.override({
      method: "GET",
      path: "/api/messages",
      query: { limit: String(limit) },
      status: 200,
      body,
      sticky: true,
    });
  }
  const login = await fetch(`${backend.url}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login: "alice", password: "alice-password" }),
  });
  const { token } = await login.json();
  const page = await browser.context.newPage();
  // The backend's own origin, so the requests are the page's own and need no preflight.
  await page.goto(`${backend.url}/bench`);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("Network.enable");

  const rows = [];
  for (const rate of RATES) {
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: rate === 0 ? 0 : LATENCY_MS,
      downloadThroughput: rate === 0 ? -1 : (rate * 1_000_000) / 8,
      uploadThroughput: rate === 0 ? -1 : (rate * 1_000_000) / 8,
    });
    // One reading first that is thrown away: the connection and the page's code warm up.
    if (rate === 0) await page.evaluate(fetchAndRead, { limit: 50, token, giveUpMs: GIVE_UP_MS });
    const row = { rate: rate === 0 ? "loopback" : `${rate} Mbit/s`, ms: {} };
    for (const limit of LIMITS) {
      row.ms[limit] = await page.evaluate(fetchAndRead, { limit, token, giveUpMs: GIVE_UP_MS });
    }
    rows.push(row);
  }

  const cell = (ms) => (ms === null ? `> ${GIVE_UP_MS / 1000} s` : `${Math.round(ms)} ms`).padStart(10);
  console.log(`message bodies of ${BODY_LENGTH} characters; request deadline ${DEADLINE_MS / 1000} s`);
  console.log(`${"limit".padEnd(12)}${LIMITS.map((l) => String(l).padStart(10)).join("")}`);
  console.log(`${"bytes".padEnd(12)}${LIMITS.map((l) => String(bytes[l]).padStart(10)).join("")}`);
  for (const row of rows) console.log(`${row.rate.padEnd(12)}${LIMITS.map((l) => cell(row.ms[l])).join("")}`);
  // The slowest link on which each size still arrives within the deadline, from its bytes and the
  // latency alone (what the throttled rows show, for any rate).
  const within = LIMITS.map((l) => ((bytes[l] * 8) / ((DEADLINE_MS - 2 * LATENCY_MS) / 1000) / 1_000_000).toFixed(2));
  console.log(`${"needs Mbit/s".padEnd(12)}${within.map((w) => w.padStart(10)).join("")}`);
} finally {
  await browser.stop();
  await backend.stop();
}
