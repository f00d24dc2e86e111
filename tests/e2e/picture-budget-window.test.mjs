// Pictures from others that are each within every cap, yet together or frame by frame cost every viewer
// gigabytes, as server icons in the real window: an animated PNG of 4096 x 4096 with hundreds of frames,
// thirty distinct icons of 4096 x 4096 with the rail scrolled through them, and a picture whose header is
// sound and whose body is not. The web process stays small and keeps answering, a normal icon still shows
// as a picture, and the broken one as the server's letter.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { hostPid, peakRssKb, webProcesses } from "./processes.mjs";
import { DECODED_RAIL, hostRefusal, makeServers, RAIL, railWithCopies } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { chunk, encodeAnimatedPng, encodeSolidPng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

// The page with its engine takes some 200-250 MB; one 4096 x 4096 picture decoded 64 MB, its frames many
// times that.
const WEB_PROCESS_LIMIT_KB = 600 * 1024;
// How long a page script may take to answer while the pictures are read and drawn.
const ANSWER_LIMIT_MS = 10_000;
const SIDE = 4096;
const ICONS = 30;
const FRAMES = 400;

/** The PNG with a text chunk after its header: the same pixels, other bytes. */
function withText(png, text) {
  return Buffer.concat([png.subarray(0, 33), chunk("tEXt", Buffer.from(`Comment\0${text}`)), png.subarray(33)]);
}

/** A sound header of 256 x 256, then a data chunk of noise. */
function brokenBody() {
  const whole = Buffer.alloc(13);
  whole.writeUInt32BE(256, 0);
  whole.writeUInt32BE(256, 4);
  whole[8] = 8;
  whole[9] = 2;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk("IHDR", whole),
    chunk("IDAT", randomBytes(4096)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

async function startPictures() {
  const large = await encodeSolidPng(SIDE, SIDE, [30, 120, 200]);
  const pictures = new Map([
    ["/animated.png", await encodeAnimatedPng(SIDE, SIDE, FRAMES)],
    ["/broken.png", brokenBody()],
    ...Array.from({ length: ICONS }, (_, i) => [`/large-${i}.png`, withText(large, `icon ${i}`)]),
  ]);
  return serveOnLoopback((req, res) => {
    const picture = pictures.get(new URL(req.url, "http://x").pathname);
    const headers = { "access-control-allow-origin": "*", "cache-control": "no-store" };
    if (picture === undefined) return res.writeHead(404, headers).end();
    res.writeHead(200, { ...headers, "content-type": "image/png" }).end(picture);
  });
}

// Scrolls whatever scrolls the rail to the given end.
const SCROLL_RAIL = `
const nav = document.querySelector('nav[aria-label="Серверы"]');
for (let box = nav.querySelector("ul"); box && box !== document.body; box = box.parentElement) {
  if (box.scrollHeight > box.clientHeight) box.scrollTop = arguments[0] ? box.scrollHeight : 0;
}
return true;`;

describe("pictures from others bounded in sum, in frames and in decoding, in the window", { timeout: 420_000 }, () => {
  let app;
  let pictures;
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    pictures = await startPictures();
  });
  after(() => pictures?.stop());

  test(
    "an animated icon and thirty large ones cost a small web process that keeps answering",
    { timeout: 360_000 },
    async (t) => {
      const alice = seededUser("alice");
      const icons = [
        ["Анимация", `${pictures.base}/animated.png`],
        ["Битое тело", `${pictures.base}/broken.png`],
        ...Array.from({ length: ICONS }, (_, i) => [`Иконка ${i}`, `${pictures.base}/large-${i}.png`]),
      ];
      await makeServers(icons);
      const [web] = webProcesses(hostPid(app));
      assert.ok(web, "the web process");
      writeFileSync(`/proc/${web}/clear_refs`, "5"); // the peak is measured from here

      // Sampled all along: a web process that grows past the limit ends the wait at once, one that dies
      // leaves its last figure.
      let peak = 0;
      const sampling = setInterval(() => (peak = Math.max(peak, peakRssKb(web))), 100);
      t.after(() => clearInterval(sampling));
      const over = () => peak >= WEB_PROCESS_LIMIT_KB;
      let slowest = 0;
      const answer = async (script, args) => {
        const started = Date.now();
        const value = await app.session.executeSync(script, args);
        slowest = Math.max(slowest, Date.now() - started);
        return value;
      };
      const verdict = () =>
        `the web process peaked at ${Math.round(peak / 1024)} MB; the slowest page answer took ${slowest} ms`;

      await signIn(app, alice);
      const names = ["Tarvo HQ", ...icons.map(([name]) => name)];
      const copied = names.filter((name) => name !== "Битое тело");
      let scrolled = false;
      const shown = await waitFor(
        async () => {
          if (over()) return "over";
          await answer(SCROLL_RAIL, [(scrolled = !scrolled)]);
          return railWithCopies(app, copied, answer);
        },
        { what: "every icon but the broken one shown as its copy", timeoutMs: 240_000, intervalMs: 250 },
      ).catch((error) => assert.fail(`${error.message} (${verdict()})`));
      assert.ok(!over(), verdict());
      t.diagnostic(`the broken body: "${await hostRefusal(app, `${pictures.base}/broken.png`)}"`);
      Object.assign(shown, await answer(RAIL));
      await answer(SCROLL_RAIL, [true]);
      await answer(SCROLL_RAIL, [false]);
      const sizes = await app.session.executeAsync(DECODED_RAIL, [], 120_000);
      const seen = Object.fromEntries(
        names.map((name) => [name, shown[name].src === null ? `letter ${shown[name].letter}` : sizes[name]]),
      );
      const copy = [28, 28]; // the rail's square: no icon is kept at its own size
      assert.deepEqual(seen, {
        "Tarvo HQ": copy,
        Анимация: copy,
        "Битое тело": "letter Б",
        ...Object.fromEntries(Array.from({ length: ICONS }, (_, i) => [`Иконка ${i}`, copy])),
      });
      await answer("return document.title");

      peak = Math.max(peak, peakRssKb(web));
      t.diagnostic(verdict());
      assert.ok(!over(), verdict());
      assert.ok(slowest < ANSWER_LIMIT_MS, verdict());
    },
  );
});
