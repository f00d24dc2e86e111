// An avatar from a link in the real window, at start: the initials stand until the picture is ready, and
// the picture's first frame already paints it, never an empty frame in between.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn, signInScreen } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

const AVATAR = encodePng(300, 300, (x, y) => [x % 256, y % 256, 160]);

// Notes every avatar picture as it is put on the page, and again at the next frame: whether it is loaded
// and decoded by then (an image that is not paints nothing where the initials were).
const WATCH_AVATARS = `
window.__avatarFrames = [];
new MutationObserver((records) => {
  for (const record of records) for (const node of record.addedNodes) {
    if (node.nodeType !== 1) continue;
    const pictures = node.matches("img.user-avatar") ? [node] : [...node.querySelectorAll("img.user-avatar")];
    for (const img of pictures) {
      window.__avatarFrames.push({ when: "put on the page", ready: img.complete && img.naturalWidth > 0 });
      requestAnimationFrame(() =>
        window.__avatarFrames.push({ when: "next frame", ready: img.complete && img.naturalWidth > 0 }),
      );
    }
  }
}).observe(document.body, { subtree: true, childList: true });`;

describe("an avatar from a link, in the window", { timeout: 300_000 }, () => {
  let app;
  let pictures;
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    pictures = await serveOnLoopback((req, res) => res.writeHead(200, { "content-type": "image/png" }).end(AVATAR));
  });
  after(() => pictures?.stop());

  test("goes from the initials straight to a painted picture at start", { timeout: 240_000 }, async () => {
    const alice = seededUser("alice");
    const { token } = await loginReply(alice);
    const saved = await fetch(`${BACKEND_URL}/api/account/profile`, {
      method: "PATCH",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ avatar_url: `${pictures.base}/avatar.png` }),
    });
    assert.ok(saved.ok);

    await signInScreen(app);
    await app.session.executeSync(WATCH_AVATARS);
    await signIn(app, alice);
    const frames = await waitFor(
      async () => {
        const seen = await app.session.executeSync("return window.__avatarFrames;");
        // Every avatar shown at start, each noted twice.
        const shown = await app.session.executeSync('return document.querySelectorAll("img.user-avatar").length;');
        return shown > 0 && seen.length === shown * 2 ? seen : null;
      },
      { what: "the avatars shown as pictures", timeoutMs: 60_000 },
    );
    assert.deepEqual(
      frames.filter((frame) => !frame.ready),
      [],
    );
  });
});
