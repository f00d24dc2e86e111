// The messenger in the real window: a message sent there reaches the backend, another user's message
// arrives live, the window's local database keeps the channel's messages, a socket the backend closes
// comes back with what was posted meanwhile, and so do one whose upgrade is never answered and one that
// goes quiet.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { runTool, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

const ENTER = "\uE007";
const AWAY_NOTE = "Connection lost — reconnecting…";
const CATCHING_UP_NOTE = "Fetching missed messages…";

async function sqlite(file, query) {
  const { stdout } = await runTool("sqlite3", ["-readonly", "-json", file, query]);
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

describe("the messenger in the window", { timeout: 240_000 }, () => {
  let backend;
  let app;
  appForSuite({ backend: true }, (started) => ({ backend, app } = started));

  const bodies = () =>
    app.session.executeSync(`return [...document.querySelectorAll('article p')].map((p) => p.textContent);`);
  // The notes under the channel name about the live socket: away, or back and fetching what it missed.
  const liveNotes = () =>
    app.session.executeSync(
      `return [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent)
        .filter((text) => ${JSON.stringify([AWAY_NOTE, CATCHING_UP_NOTE])}.includes(text));`,
    );
  const awayShown = async () => (await liveNotes()).includes(AWAY_NOTE);
  const caughtUp = async () => (await liveNotes()).length === 0;
  // Posts to general as bob.
  const post = async (body) => {
    const { token } = await loginReply(seededUser("bob"));
    const posted = await fetch(`${BACKEND_URL}/api/messages`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ channel_id: 1, body }),
    });
    assert.ok(posted.ok);
  };

  test("sends, receives live and caches the channel in tarvo-local.db", { timeout: 120_000 }, async () => {
    const alice = seededUser("alice");
    const bob = seededUser("bob");

    await signIn(app, alice);

    await waitFor(
      () => app.session.findElement('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]').catch(() => null),
      { what: "the server rail", timeoutMs: 60_000 },
    );
    // The start page is applied once the local database has opened, and "home" clears a server chosen before
    // that; so the server and the channel are chosen again until the channel's history is on screen.
    const openGeneral = `
      if (document.querySelectorAll('article p').length === 50) return true;
      const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('general'));
      if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
      else if (!row.disabled && !document.querySelector('input[placeholder="Message…"]')) row.click();
      return false;`;
    await waitFor(() => app.session.executeSync(openGeneral), {
      what: "the general channel with 50 messages",
      timeoutMs: 60_000,
      intervalMs: 250,
    });
    await waitFor(
      () =>
        backend.log().events.some((e) => e.kind === "client-frame" && e.data === '{"type":"subscribe","channel_id":1}'),
      { what: "the subscribe frame" },
    );

    const input = await app.session.findElement('input[placeholder="Message…"]');
    await input.sendKeys(`  hello from the window  ${ENTER}`);
    await waitFor(async () => (await bodies()).at(-1) === "hello from the window", { what: "the sent message" });

    const { token } = await loginReply(bob);
    const posted = await fetch(`${BACKEND_URL}/api/messages`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ channel_id: 1, body: "hello back from bob" }),
    });
    assert.ok(posted.ok);
    await waitFor(async () => (await bodies()).at(-1) === "hello back from bob", { what: "bob's live message" });
    assert.equal((await bodies()).filter((b) => b === "hello from the window").length, 1);

    const db = path.join(app.dataDir, "tarvo-local.db");
    const rows = await waitFor(
      async () => {
        const found = await sqlite(
          db,
          "SELECT user_login, body FROM message_cache WHERE channel_id = 1 ORDER BY created_at",
        );
        return found.length === 52 ? found : null;
      },
      { what: "the cached channel" },
    );
    assert.deepEqual(rows.slice(-2), [
      { user_login: "alice", body: "hello from the window" },
      { user_login: "bob", body: "hello back from bob" },
    ]);
    const read = await sqlite(db, "SELECT last_read_message_id AS id FROM read_state WHERE channel_id = 1");
    const sent = backend
      .log()
      .requests.find(
        (r) => r.method === "POST" && r.path === "/api/messages" && r.body.body === "hello from the window",
      );
    assert.ok(sent);
    assert.equal(read.length, 1);
    assert.equal(await sqlite(db, "SELECT COUNT(*) AS n FROM drafts").then((r) => r[0].n), 0);

    // Every call and the socket came from the window's own origin (the backend admits no other).
    const fromWindow = backend.log().requests.filter((r) => r.path.startsWith("/api/") || r.path === "/ws");
    assert.ok(fromWindow.some((r) => r.path === "/ws"));
    assert.deepEqual(
      [...new Set(fromWindow.filter((r) => r.headers["user-agent"]?.includes("WebKit")).map((r) => r.headers.origin))],
      ["tarvo://localhost"],
    );
  });

  test(
    "after the backend closes the socket, the messages posted meanwhile appear in order, once",
    { timeout: 120_000 },
    async () => {
      const socketsOpened = () => backend.log().events.filter((e) => e.kind === "open").length;

      const before = socketsOpened();
      assert.ok(backend.closeSockets() >= 1);
      await waitFor(awayShown, { what: "the reconnecting note" });
      await post("missed in the window 1");
      await post("missed in the window 2");
      await waitFor(caughtUp, { what: "the chat to be live again", timeoutMs: 60_000 });
      assert.equal(socketsOpened(), before + 1);
      await post("live in the window again");
      await waitFor(async () => (await bodies()).at(-1) === "live in the window again", { what: "the live message" });
      const shown = await bodies();
      assert.deepEqual(shown.slice(-3), [
        "missed in the window 1",
        "missed in the window 2",
        "live in the window again",
      ]);
      assert.equal(new Set(shown).size, shown.length, "no message twice");
    },
  );

  test(
    "a socket upgrade left unanswered is given up and tried again; a socket gone quiet is noticed on coming online",
    { timeout: 180_000 },
    async () => {
      const held = () => backend.log().events.filter((e) => e.kind === "upgrade-held").length;
      const heldBefore = held();
      backend.holdSockets(true);
      assert.ok(backend.closeSockets() >= 1);
      await waitFor(awayShown, { what: "the reconnecting note" });
      await waitFor(() => held() >= heldBefore + 2, { what: "a second held upgrade", timeoutMs: 90_000 });
      backend.holdSockets(false);
      await post("missed while held");
      await waitFor(caughtUp, { what: "the chat to be live again", timeoutMs: 90_000 });
      await waitFor(async () => (await bodies()).at(-1) === "missed while held", { what: "the missed message" });

      assert.ok(backend.silenceSockets() >= 1);
      await post("posted into the silence");
      await app.session.executeSync(`window.dispatchEvent(new Event("online")); return true;`);
      await waitFor(async () => (await bodies()).at(-1) === "posted into the silence", {
        what: "the message the quiet socket missed",
        timeoutMs: 60_000,
      });
      await post("live on the new socket");
      await waitFor(async () => (await bodies()).at(-1) === "live on the new socket", { what: "a live message" });
    },
  );
});
