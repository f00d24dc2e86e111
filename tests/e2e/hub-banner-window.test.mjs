// A banner from a link in the real window, the hub left for a server's chat and come back to fifty times:
// the banner is read once, and every return paints it in its first frame, never the default gradient while
// it would be read again. Then a phone photo as the banner (4000 x 3000, held upright by its EXIF
// orientation, some 5 MB), whose copy is cut to the banner's box and so small enough to stay in the page's
// store: it too is read once and painted in each return's first frame, its copy no larger than the box.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { withOrientation } from "./picture-writers.mjs";
import { encodePng } from "../backend/png.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

const VISITS = 50;
const PHOTO_VISITS = 10;
const BANNER = encodePng(1600, 400, (x) => [x % 256, 90, 160]);

// Leaves the hub for a server's chat and comes back, `visits` times; answers, for each return, the hero's
// style when it was put on the page (what its first frame paints).
const VISIT_HUB = `
const [visits, done] = [arguments[0], arguments[arguments.length - 1]];
const hero = () => document.querySelector(".hub-hero-bg");
const click = (css) => document.querySelector(css).click();
const until = (check) => new Promise((resolve) => { const tick = () => (check() ? resolve() : requestAnimationFrame(tick)); tick(); });
(async () => {
  const firstStyles = [];
  for (let visit = 0; visit < visits; visit++) {
    click('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]');
    await until(() => !hero());
    let first = null;
    const observer = new MutationObserver(() => { if (first === null && hero()) first = hero().getAttribute("style"); });
    observer.observe(document.body, { subtree: true, childList: true });
    click('button[aria-label="На главную"]');
    if (first === null && hero()) first = hero().getAttribute("style");
    await until(() => hero());
    observer.disconnect();
    firstStyles.push(first ?? hero().getAttribute("style"));
  }
  done(firstStyles);
})().catch((error) => done(String(error)));`;

// A 4000 x 3000 photo from the window's own encoder: soft gradients under grain, as a camera's JPEG is large.
const PHOTO_JPEG = `
const canvas = document.createElement('canvas');
canvas.width = 4000;
canvas.height = 3000;
const g = canvas.getContext('2d');
const sky = g.createLinearGradient(0, 0, 4000, 3000);
sky.addColorStop(0, 'rgb(40, 90, 160)');
sky.addColorStop(1, 'rgb(220, 160, 90)');
g.fillStyle = sky;
g.fillRect(0, 0, 4000, 3000);
const pixels = g.getImageData(0, 0, 4000, 3000);
let seed = 7;
for (let i = 0; i < pixels.data.length; i += 4) {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  const grain = (seed >> 16) % 41 - 20;
  pixels.data[i] += grain;
  pixels.data[i + 1] += grain;
  pixels.data[i + 2] += grain;
}
g.putImageData(pixels, 0, 0);
return canvas.toDataURL('image/jpeg', 0.92).split(',')[1];`;

// The box the page asks the banner's copy for, in device pixels.
const BANNER_BOX = `
const ratio = window.devicePixelRatio || 1;
const side = (css) => Math.min(4096, Math.max(1, Math.ceil(css * ratio)));
return { width: side(Math.max(window.screen.width, window.innerWidth, 1)), height: side(400) };`;

describe("the hub's banner from a link, in the window", { timeout: 300_000 }, () => {
  let app;
  let pictures;
  const reads = [];
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    pictures = await serveOnLoopback((req, res) => {
      reads.push(req.url);
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(BANNER);
    });
  });
  after(() => pictures?.stop());

  test(
    `is read once over ${VISITS} returns to the hub, and painted in each return's first frame`,
    { timeout: 240_000 },
    async () => {
      const alice = seededUser("alice");
      const { token } = await loginReply(alice);
      const banner = `${pictures.base}/banner.png`;
      const saved = await fetch(`${BACKEND_URL}/api/account/profile`, {
        method: "PATCH",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ banner_url: banner }),
      });
      assert.ok(saved.ok);

      await signIn(app, alice);
      const painted = () =>
        app.session.executeSync(`return document.querySelector(".hub-hero-bg")?.getAttribute("style") ?? "";`);
      const first = await waitFor(async () => ((await painted()).includes("blob:") ? painted() : null), {
        what: "the banner painted from its copy",
        timeoutMs: 60_000,
      });
      const styles = await app.session.executeAsync(VISIT_HUB, [VISITS], 180_000);
      assert.ok(Array.isArray(styles), String(styles));
      assert.equal(styles.length, VISITS);
      assert.deepEqual(
        styles.filter((style) => style !== first),
        [],
        "every return paints the same copy at once",
      );
      assert.deepEqual(reads, ["/banner.png"]);
    },
  );
});

describe("a phone photo as the hub's banner, in the window", { timeout: 300_000 }, () => {
  let app;
  let pictures;
  let photo;
  const reads = [];
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    pictures = await serveOnLoopback((req, res) => {
      reads.push(req.url);
      res.writeHead(200, { "content-type": "image/jpeg", "cache-control": "no-store" }).end(photo);
    });
  });
  after(() => pictures?.stop());

  test(
    "is cut to the banner's box, read once, and painted in each return's first frame",
    { timeout: 240_000 },
    async (t) => {
      photo = withOrientation(Buffer.from(await app.session.executeSync(PHOTO_JPEG), "base64"), 6);
      t.diagnostic(`the photo: ${photo.length} bytes`);
      const alice = seededUser("alice");
      const { token } = await loginReply(alice);
      const saved = await fetch(`${BACKEND_URL}/api/account/profile`, {
        method: "PATCH",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ banner_url: `${pictures.base}/photo.jpg` }),
      });
      assert.ok(saved.ok);

      await signIn(app, alice);
      const painted = () =>
        app.session.executeSync(`return document.querySelector(".hub-hero-bg")?.getAttribute("style") ?? "";`);
      const first = await waitFor(async () => ((await painted()).includes("blob:") ? painted() : null), {
        what: "the photo painted from its copy",
        timeoutMs: 60_000,
      });
      const styles = await app.session.executeAsync(VISIT_HUB, [PHOTO_VISITS], 180_000);
      assert.ok(Array.isArray(styles), String(styles));
      assert.deepEqual(
        styles.filter((style) => style !== first),
        [],
        "every return paints the same copy at once",
      );
      assert.deepEqual(reads, ["/photo.jpg"]);

      // The copy the host makes for the page's box (read once more for it, now that the count is taken).
      const box = await app.session.executeSync(BANNER_BOX);
      const made = await app.invoke("picture_copy", { url: `${pictures.base}/photo.jpg`, ...box }, 60_000);
      const copy = [made.value?.width, made.value?.height];
      t.diagnostic(`the copy: ${copy.join(" x ")}, ${made.value?.type}, for a box of ${box.width} x ${box.height}`);
      // Upright the photo is 3000 x 4000: it covers any box up to 3000 wide, and is cut to it.
      if (box.width <= 3000) assert.deepEqual(copy, [box.width, box.height]);
      assert.ok(copy[0] <= box.width && copy[1] <= box.height, `${copy} within the box`);
    },
  );
});
