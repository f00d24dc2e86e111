// A voice channel in the real window. The webview here has no real-time media (no RTCPeerConnection), so
// joining a room fails: the room screen must stay as the failed join leaves it, without a crash or a stream
// of console lines, and the text chat must keep working afterwards.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

const ENTER = "\uE007";

// Errors that reach the window uncaught, from now on.
const ERROR_HOOK = `
  window.__uncaught = [];
  window.addEventListener('error', (e) => window.__uncaught.push('error: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => window.__uncaught.push('rejection: ' + String(e.reason && e.reason.message || e.reason)));`;

// The test build writes the page's console to its standard output, which the driver's log holds; the lines
// after the last mark are what the page logged since.
async function consoleSince(app, mark) {
  await waitFor(() => app.driver.log().includes(`CONSOLE LOG ${mark}`), { what: "the console mark" });
  const log = app.driver.log();
  return log
    .slice(log.lastIndexOf(`CONSOLE LOG ${mark}`))
    .split("\n")
    .slice(1)
    .filter((line) => line.includes("CONSOLE "));
}

describe("a voice channel in the window", { timeout: 240_000 }, () => {
  let backend;
  let app;
  let fake;
  appForSuite({ backend: true }, (started) => ({ backend, app } = started));
  before(async () => {
    fake = await startMediaFake();
  });
  after(async () => {
    await fake?.stop();
  });

  const text = (css) =>
    app.session.executeSync(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
  // Chooses the server and then the channel until `done` holds: the start page is applied once the local
  // database has opened, and it clears a server chosen before that.
  const choose = (channel, done, what) =>
    waitFor(
      () =>
        app.session.executeSync(
          `if (${done}) return true;
           const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith(arguments[0]));
           if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
           else row.click();
           return false;`,
          [channel],
        ),
      { what, timeoutMs: 30_000, intervalMs: 250 },
    );

  test(
    "the room ends in the failed join, and the text channel still works afterwards",
    { timeout: 180_000 },
    async () => {
      backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
      await signIn(app, seededUser("alice"));
      await waitFor(
        () => app.session.findElement('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]').catch(() => null),
        { what: "the server rail", timeoutMs: 20_000 },
      );
      await app.session.executeSync(ERROR_HOOK);
      await app.session.executeSync(`console.log('voice-room-mark')`);

      await choose(
        "Lounge",
        `[...document.querySelectorAll('p')].some((p) => p.textContent === 'Room: channel-3')`,
        "the room screen",
      );
      assert.deepEqual(await text("section.tarvo-panel h2"), ["🎤 Lounge"]);
      // The failed join leaves the Leave button disabled, the user's own tile with the white mark and no label,
      // and no microphone toggle.
      await waitFor(
        () =>
          app.session.executeSync(
            `const b = [...document.querySelectorAll('.lk-control-bar button')].find((x) => x.textContent.includes('Leave')); return !!b && b.disabled;`,
          ),
        { what: "a disabled Leave button", timeoutMs: 30_000 },
      );
      assert.deepEqual(await text(".lk-room-container .tarvo-panel"), ["⚪"]);
      assert.deepEqual(await text(".lk-control-bar button[aria-pressed]"), []);
      assert.deepEqual(fake.joins, []);

      assert.deepEqual(await app.session.executeSync("return window.__uncaught;"), []);
      const logged = await consoleSince(app, "voice-room-mark");
      assert.ok(logged.length <= 3, `a few console lines at most, got:\n${logged.join("\n")}`);
      assert.deepEqual(
        logged.filter((line) => /access_token=(?!<redacted>)/.test(line)),
        [],
      );

      await choose(
        "general",
        `document.querySelectorAll('article p').length === 50`,
        "the general channel with 50 messages",
      );
      const input = await app.session.findElement('input[placeholder="Message…"]');
      await input.sendKeys(`after the voice room${ENTER}`);
      await waitFor(async () => (await text("article p")).at(-1) === "after the voice room", {
        what: "the sent message",
      });
      assert.ok(
        backend
          .log()
          .requests.some(
            (r) => r.method === "POST" && r.path === "/api/messages" && r.body.body === "after the voice room",
          ),
      );
      assert.deepEqual(await app.session.executeSync("return window.__uncaught;"), []);
    },
  );
});
