// How the host reads a screen of server icons in the real window: over a slow link they all arrive, each
// read once; stalled links and links that announce far more than they send hold back no other server's
// icons; three hundred icons cost three hundred requests; and a server that asks for patience with
// Retry-After is not asked again before it said. Correctness, not timing: the times asserted are wide
// bounds for a busy machine, the figures themselves are given as diagnostics.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { randomBytes } from "node:crypto";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, sleep, waitFor } from "./harness.mjs";
import { makeServers, RAIL, railWithCopies } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

const SMALL_ICON = encodePng(64, 64, () => [20, 160, 90]);
const MIB = 1024 * 1024;

/**
 * A picture server that counts the requests for each path; `answer(path, req, res, asked)` replies, given
 * how many times the path was asked before.
 */
async function countingServer(answer) {
  const asked = new Map();
  const times = new Map();
  const served = await serveOnLoopback((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    asked.set(path, (asked.get(path) ?? 0) + 1);
    times.set(path, [...(times.get(path) ?? []), Date.now()]);
    answer(path, req, res, asked.get(path) - 1);
  });
  return { ...served, asked, times, url: (path) => `${served.base}${path}` };
}

/** Waits until the response takes more, or has closed. */
function drained(res) {
  return new Promise((resolve) => {
    const done = () => {
      res.off("drain", done).off("close", done);
      resolve();
    };
    res.on("drain", done).on("close", done);
  });
}

/** Writes bodies through one link of `bytesPerSecond` that every connection shares. */
function sharedLink(bytesPerSecond) {
  const CHUNK = 16 * 1024;
  let free = Date.now();
  return async (res, body) => {
    for (let at = 0; at < body.length && !res.destroyed; at += CHUNK) {
      const part = body.subarray(at, at + CHUNK);
      const start = Math.max(Date.now(), free);
      free = start + (part.length / bytesPerSecond) * 1000;
      if (start > Date.now()) await sleep(start - Date.now());
      if (!res.write(part)) await drained(res);
    }
    res.end();
  };
}

/** Waits until the rail shows every named icon as its copy; answers the seconds it took from `since`. */
async function allShown(app, names, since, timeoutMs) {
  await waitFor(() => railWithCopies(app, names), {
    what: `all ${names.length} icons shown`,
    timeoutMs,
    intervalMs: 250,
  });
  return (Date.now() - since) / 1000;
}

/** Makes a server for each [name, icon address], signs in, and gives the seconds until every icon showed. */
async function signInAndShowAll(app, icons) {
  await makeServers(icons);
  const started = Date.now();
  await signIn(app, seededUser("alice"));
  return allShown(
    app,
    icons.map(([name]) => name),
    started,
    200_000,
  );
}

describe("forty icons of 1 MB over a link of 1 MB/s, in the window", { timeout: 300_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("all show, each read once, in about the time the link needs", { timeout: 240_000 }, async (t) => {
    // Noise does not compress: some 1 MB each.
    const icon = encodePng(580, 580, () => [...randomBytes(3)]);
    const link = sharedLink(MIB);
    const pictures = await countingServer((path, req, res) => {
      res.writeHead(200, { "content-type": "image/png", "content-length": icon.length, "cache-control": "no-store" });
      void link(res, icon);
    });
    t.after(() => pictures.stop());
    const icons = Array.from({ length: 40 }, (_, i) => [`Медленная ${i}`, pictures.url(`/slow-${i}.png`)]);
    const seconds = await signInAndShowAll(app, icons);
    const needs = (icons.length * icon.length) / MIB;
    t.diagnostic(
      `${icons.length} icons of ${(icon.length / 1e6).toFixed(2)} MB shown in ${seconds.toFixed(1)} s; the link needs ${needs.toFixed(1)} s`,
    );
    assert.deepEqual(
      [...pictures.asked.values()].filter((count) => count !== 1),
      [],
      "each icon read once",
    );
    assert.equal(pictures.asked.size, icons.length);
  });
});

describe("stalled links beside normal icons, in the window", { timeout: 240_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("the normal icons show within seconds", { timeout: 180_000 }, async (t) => {
    // Sixteen announce 8 MiB, send 6 MiB and stall; eight announce 8 MiB and send one byte.
    const sixMib = Buffer.alloc(6 * MIB, 7);
    const attacker = await countingServer((path, req, res) => {
      res.writeHead(200, { "content-type": "image/png", "content-length": 8 * MIB });
      res.write(path.startsWith("/stalled-") ? sixMib : Buffer.from([0x89]));
    });
    const normal = await countingServer((path, req, res) => {
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(SMALL_ICON);
    });
    t.after(() => Promise.all([attacker.stop(), normal.stop()]));
    const stalled = [
      ...Array.from({ length: 16 }, (_, i) => [`Застрявшая ${i}`, attacker.url(`/stalled-${i}.png`)]),
      ...Array.from({ length: 8 }, (_, i) => [`Один байт ${i}`, attacker.url(`/one-byte-${i}.png`)]),
    ];
    const icons = Array.from({ length: 6 }, (_, i) => [`Обычная ${i}`, normal.url(`/icon-${i}.png`)]);
    await makeServers([...stalled, ...icons]);

    await signIn(app, seededUser("alice"));
    await waitFor(async () => (await app.session.executeSync(RAIL))["Обычная 0"], {
      what: "the rail",
      timeoutMs: 60_000,
    });
    const railShown = Date.now();
    const seconds = await allShown(
      app,
      icons.map(([name]) => name),
      railShown,
      60_000,
    );
    t.diagnostic(`six normal icons shown ${seconds.toFixed(1)} s after the rail, beside 24 stalled links`);
    assert.ok(seconds < 30, `the normal icons took ${seconds.toFixed(1)} s`);
    assert.deepEqual([...normal.asked.values()], [1, 1, 1, 1, 1, 1], "each normal icon read once");
    const rail = await app.session.executeSync(RAIL);
    assert.ok(
      stalled.every(([name]) => rail[name]?.src === null),
      "the stalled links show their letters",
    );
  });
});

describe("three hundred icons, in the window", { timeout: 300_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("all show, each read once", { timeout: 240_000 }, async (t) => {
    const pictures = await countingServer((path, req, res) => {
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(SMALL_ICON);
    });
    t.after(() => pictures.stop());
    const icons = Array.from({ length: 300 }, (_, i) => [`Иконка ${i}`, pictures.url(`/icon-${i}.png`)]);
    const seconds = await signInAndShowAll(app, icons);
    const requests = [...pictures.asked.values()].reduce((sum, count) => sum + count, 0);
    t.diagnostic(`${icons.length} icons shown ${seconds.toFixed(1)} s after signing in, with ${requests} requests`);
    assert.equal(pictures.asked.size, icons.length);
    assert.equal(requests, icons.length, "each icon read once");
  });
});

describe("a server that answers 429 with Retry-After, in the window", { timeout: 240_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("is not asked again before it said", { timeout: 180_000 }, async (t) => {
    const SOON_SECONDS = 20;
    const pictures = await countingServer((path, req, res, before) => {
      if (path === "/hour.png") return void res.writeHead(429, { "retry-after": "3600" }).end("later");
      if (before === 0) return void res.writeHead(429, { "retry-after": String(SOON_SECONDS) }).end("later");
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(SMALL_ICON);
    });
    t.after(() => pictures.stop());
    await makeServers([
      ["Через час", pictures.url("/hour.png")],
      ["Скоро", pictures.url("/soon.png")],
    ]);

    await signIn(app, seededUser("alice"));
    await waitFor(() => railWithCopies(app, ["Скоро"]), { what: "the patient icon", timeoutMs: 120_000 });
    const [first, second] = pictures.times.get("/soon.png");
    const waited = (second - first) / 1000;
    t.diagnostic(`asked again ${waited.toFixed(1)} s after a Retry-After of ${SOON_SECONDS} s`);
    assert.equal(pictures.asked.get("/soon.png"), 2, "asked once more, once the time had passed");
    assert.ok(waited >= SOON_SECONDS - 0.5, `asked again after ${waited.toFixed(1)} s`);
    // Without it, the usual pauses would have asked some four times by now.
    assert.equal(pictures.asked.get("/hour.png"), 1, "the server that asked for an hour is left alone");
    assert.equal((await app.session.executeSync(RAIL))["Через час"]?.letter, "Ч");
  });
});
