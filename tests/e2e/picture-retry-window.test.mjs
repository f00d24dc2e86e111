// A server icon whose address fails for a while (the picture server first holds the read until the host
// gives it up, then answers 503) in the real window: the page asks again by itself, with a growing pause,
// for as long as the rail shows it, and the picture appears soon after the server answers, with no click.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { makeServers, RAIL } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

const ICON = encodePng(64, 64, () => [20, 160, 90]);

/** A picture server whose first read hangs, whose second gets a 503, and whose later reads get the icon. */
async function startFlakyServer() {
  const reads = [];
  const served = await serveOnLoopback((req, res) => {
    reads.push({ at: Date.now(), path: req.url });
    if (reads.length === 1) return; // never answered: the host's time limit ends it
    if (reads.length === 2) return void res.writeHead(503, { "retry-after": "1" }).end("busy");
    res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(ICON);
  });
  return { url: `${served.base}/icon.png`, reads, stop: served.stop };
}

describe("a picture whose first reads fail, as a server icon in the window", { timeout: 300_000 }, () => {
  let app;
  let flaky;
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    flaky = await startFlakyServer();
  });
  after(() => flaky?.stop());

  test("shows once its address answers, without a click", { timeout: 240_000 }, async (t) => {
    const alice = seededUser("alice");
    await makeServers([["Капризный", flaky.url]]);

    await signIn(app, alice);
    // The letter stands in while the address fails.
    await waitFor(async () => (await app.session.executeSync(RAIL))["Капризный"]?.letter === "К", {
      what: "the server's letter in the rail",
      timeoutMs: 60_000,
    });
    await waitFor(() => flaky.reads.length >= 2, { what: "the failed reads", timeoutMs: 120_000 });
    const answering = flaky.reads[1].at;
    const shown = await waitFor(async () => (await app.session.executeSync(RAIL))["Капризный"]?.src ?? null, {
      what: "the icon once its address answers",
      timeoutMs: 120_000,
    });
    const seconds = (Date.now() - answering) / 1000;
    assert.match(shown, /^blob:/);
    assert.equal(flaky.reads.length, 3, "read once more after the two failures, and not again once shown");
    t.diagnostic(
      `reads at ${flaky.reads.map((r) => ((r.at - flaky.reads[0].at) / 1000).toFixed(1)).join(", ")} s; ` +
        `shown ${seconds.toFixed(1)} s after the 503`,
    );
  });
});
