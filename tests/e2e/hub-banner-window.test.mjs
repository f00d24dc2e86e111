// A banner from a link in the real window, the hub left for a server's chat and come back to fifty times:
// the banner is read once, and every return paints it in its first frame, never the default gradient while
// it would be read again.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

const VISITS = 50;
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
