// Pictures from others made to cost every viewer, as server icons in the real window, now that the host's own
// decoder makes the copies: a 164-byte kind of animated WebP whose first frame is 16383 x 16383, an animated
// PNG of 4096 x 4096 with 400 frames, six GIFs whose frames are far larger than their screen, phone photos
// with EXIF orientations 1, 3, 6 and 8, a fade-in whose first frame is transparent, a body of noise, and a
// picture that makes the decoder pass its memory limit. Each shows as a copy at the rail's box or as the
// server's letter, the web process stays small and its scripts answer; six icons that trickle in hold back
// no other.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { writeFileSync } from "node:fs";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import {
  gifFadingIn,
  gifWithHugeFrames,
  interlacedPng,
  pngWithNoise,
  webpWithHugeFirstFrame,
  withOrientation,
} from "./picture-writers.mjs";
import { hostPid, peakRssKb, webProcesses } from "./processes.mjs";
import { DECODED_RAIL, makeServers, RAIL } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodeAnimatedPng, encodePng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

const WEB_PROCESS_LIMIT_KB = 400 * 1024;
// How long a page script may take to answer while the pictures are read and decoded.
const ANSWER_LIMIT_MS = 10_000;
const RAIL_BOX = 28;
const SLOW_ICONS = 6;

// A 600 x 300 photo from the window's own encoder, its left half red and its right half blue.
const HALVES_JPEG = `
const canvas = document.createElement('canvas');
canvas.width = 600;
canvas.height = 300;
const g = canvas.getContext('2d');
g.fillStyle = 'rgb(255, 0, 0)';
g.fillRect(0, 0, 300, 300);
g.fillStyle = 'rgb(0, 0, 255)';
g.fillRect(300, 0, 300, 300);
return canvas.toDataURL('image/jpeg', 0.95).split(',')[1];`;

// Where the red half of each named icon's copy is: "left", "right", "top" or "bottom".
const RED_SIDE = `
const names = arguments[0];
const done = arguments[arguments.length - 1];
const red = ([r, g, b]) => r > 180 && g < 80 && b < 80;
Promise.all(names.map(async (name) => {
  const img = document.querySelector('nav[aria-label="Серверы"] button[aria-label="' + name + '"] img');
  if (!img) return [name, null];
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const g = canvas.getContext('2d');
  g.drawImage(img, 0, 0);
  const at = (x, y) => [...g.getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data];
  const sides = {
    left: [at(0.1, 0.3), at(0.1, 0.7)],
    right: [at(0.9, 0.3), at(0.9, 0.7)],
    top: [at(0.3, 0.1), at(0.7, 0.1)],
    bottom: [at(0.3, 0.9), at(0.7, 0.9)],
  };
  return [name, Object.keys(sides).filter((side) => sides[side].every(red)).join(" ")];
})).then((found) => done(Object.fromEntries(found)));`;

/** A loopback picture server: fixed pictures by path, and `/slow-N.png` answers that trickle a byte a second. */
async function startPictures() {
  const pictures = new Map();
  const slowOpen = new Set();
  let slowAsked = 0;
  const trickling = encodePng(64, 64, () => [90, 90, 90]);
  const served = await serveOnLoopback((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const headers = { "cache-control": "no-store" };
    if (path.startsWith("/slow-")) {
      slowAsked += 1;
      slowOpen.add(res);
      res.on("close", () => slowOpen.delete(res));
      res.writeHead(200, { ...headers, "content-type": "image/png", "content-length": trickling.length });
      let sent = 0;
      const timer = setInterval(() => {
        if (res.destroyed || sent >= trickling.length) return clearInterval(timer);
        res.write(trickling.subarray(sent, ++sent));
      }, 1000);
      res.on("close", () => clearInterval(timer));
      return;
    }
    const picture = pictures.get(path);
    if (picture === undefined) return res.writeHead(404, headers).end();
    res.writeHead(200, { ...headers, "content-type": picture.type }).end(picture.body);
  });
  return {
    base: served.base,
    add: (path, body, type = "image/png") => pictures.set(path, { body, type }),
    slow: () => ({ asked: slowAsked, open: slowOpen.size }),
    stop: served.stop,
  };
}

describe(
  "pictures from others decoded by the host's own decoder, as server icons in the window",
  { timeout: 600_000 },
  () => {
    let app;
    let pictures;
    appForSuite({ backend: true }, (started) => ({ app } = started));
    before(async () => {
      pictures = await startPictures();
    });
    after(() => pictures?.stop());

    test(
      "each attack shows as a copy at the rail's box or as the letter; the window stays small and answers",
      {
        timeout: 420_000,
      },
      async (t) => {
        const jpeg = Buffer.from(await app.session.executeSync(HALVES_JPEG), "base64");
        const entries = [
          ["Анимация WebP", "/huge-frame.webp", webpWithHugeFirstFrame(), "image/webp"],
          ["Большая анимация PNG", "/animated.png", await encodeAnimatedPng(4096, 4096, 400), "image/png"],
          ...Array.from({ length: 6 }, (_, i) => [
            `GIF ${i + 1}`,
            `/huge-frames-${i}.gif`,
            gifWithHugeFrames(8 + i),
            "image/gif",
          ]),
          ...[1, 3, 6, 8].map((o) => [`Фото ${o}`, `/photo-${o}.jpg`, withOrientation(jpeg, o), "image/jpeg"]),
          ["Проявление", "/fade-in.gif", gifFadingIn(), "image/gif"],
          ["Шум", "/noise.png", pngWithNoise(), "image/png"],
          ["Память", "/interlaced.png", await interlacedPng(8192, 8192), "image/png"],
        ];
        for (const [, path, body, type] of entries) pictures.add(path, body, type);
        const icons = entries.map(([name, path]) => [name, `${pictures.base}${path}`]);
        await makeServers(icons);

        const [web] = webProcesses(hostPid(app));
        assert.ok(web, "the web process");
        writeFileSync(`/proc/${web}/clear_refs`, "5"); // the peak is measured from here
        let peak = 0;
        const sampling = setInterval(() => (peak = Math.max(peak, peakRssKb(web))), 100);
        t.after(() => clearInterval(sampling));
        let slowest = 0;
        const answer = async (script, args) => {
          const started = Date.now();
          const value = await app.session.executeSync(script, args);
          slowest = Math.max(slowest, Date.now() - started);
          return value;
        };
        const verdict = () =>
          `the web process peaked at ${Math.round(peak / 1024)} MB; the slowest page answer took ${slowest} ms`;

        await signIn(app, seededUser("alice"));
        const names = icons.map(([name]) => name);
        const refusedNames = ["Анимация WebP", "Шум", "Память"];
        // A display keeps its letter until its copy is ready: the copies are waited for, the refusals asked of the
        // host itself once they are.
        const shown = await waitFor(
          async () => {
            const buttons = await answer(RAIL);
            const done = names.every((name) => buttons[name] && (refusedNames.includes(name) || buttons[name].src));
            return done ? buttons : null;
          },
          { what: "every icon but the refused ones shown as a picture", timeoutMs: 240_000, intervalMs: 250 },
        ).catch((error) => assert.fail(`${error.message} (${verdict()})`));
        for (const name of refusedNames) {
          const url = icons.find(([n]) => n === name)[1];
          const copy = await app.invoke("picture_copy", { url, width: RAIL_BOX, height: RAIL_BOX }, 60_000);
          assert.equal(typeof copy.value?.refused, "string", `${name}: ${JSON.stringify(copy)}`);
          t.diagnostic(`${name}: refused, "${copy.value.refused}"`);
        }
        // The host and the window still answer after the decoder ran out of memory.
        assert.deepEqual(await app.invoke("updater_configured", {}), { ok: true, value: true });
        Object.assign(shown, await answer(RAIL));

        const box = Math.ceil(RAIL_BOX * (await answer("return window.devicePixelRatio || 1;")));
        const sizes = await app.session.executeAsync(DECODED_RAIL, [], 120_000);
        const seen = Object.fromEntries(
          names.map((name) => [name, shown[name].src === null ? `letter ${shown[name].letter}` : sizes[name]]),
        );
        const square = [box, box];
        assert.deepEqual(seen, {
          // Its first frame is larger than its canvas: the decoder refuses it.
          "Анимация WebP": "letter А",
          "Большая анимация PNG": square,
          ...Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`GIF ${i + 1}`, square])),
          // Stored 600 x 300 and cut to the box; the orientation turns 6 and 8 upright to 300 x 600.
          "Фото 1": square,
          "Фото 3": square,
          "Фото 6": square,
          "Фото 8": square,
          Проявление: square,
          Шум: "letter Ш",
          Память: "letter П",
        });
        assert.deepEqual(await app.session.executeAsync(RED_SIDE, [["Фото 1", "Фото 3", "Фото 6", "Фото 8"]]), {
          "Фото 1": "left",
          "Фото 3": "right",
          "Фото 6": "top",
          "Фото 8": "bottom",
        });
        for (const name of names) if (shown[name].src) assert.match(shown[name].src, /^blob:/, name);

        peak = Math.max(peak, peakRssKb(web));
        t.diagnostic(verdict());
        assert.ok(peak < WEB_PROCESS_LIMIT_KB, verdict());
        assert.ok(slowest < ANSWER_LIMIT_MS, verdict());
      },
    );

    test("six icons that trickle in a byte a second hold back no other icon", { timeout: 180_000 }, async (t) => {
      pictures.add(
        "/normal.png",
        encodePng(64, 64, () => [20, 160, 90]),
      );
      const icons = [
        ...Array.from({ length: SLOW_ICONS }, (_, i) => [`Медленный ${i + 1}`, `${pictures.base}/slow-${i}.png`]),
        ["Обычный", `${pictures.base}/normal.png`],
      ];
      await makeServers(icons);
      await app.session.executeSync("location.reload(); return true;");
      await app.waitForPage();
      const started = Date.now();
      await waitFor(() => pictures.slow().open === SLOW_ICONS, { what: "the six slow reads open", timeoutMs: 60_000 });
      const shown = await waitFor(async () => (await app.session.executeSync(RAIL))["Обычный"]?.src ?? null, {
        what: "the normal icon",
        timeoutMs: 60_000,
      });
      const slow = pictures.slow();
      t.diagnostic(`the normal icon showed ${Date.now() - started} ms after the reload; slow reads open: ${slow.open}`);
      assert.match(shown, /^blob:/);
      assert.equal(slow.open, SLOW_ICONS, "the normal icon showed while every slow read was still open");
    });
  },
);
