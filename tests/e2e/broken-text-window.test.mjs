// Text that has no UTF-8 form in the real window: a JavaScript string may hold half of a surrogate pair
// (another client can send one, and the backend relays it). Such a message is shown, cached, and does
// not stop the messages after it from being cached; a draft holding one outlives a restart.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { launchApp, runTool, startDisplay, waitFor } from "./harness.mjs";
import { BACKEND_URL, loginReply, seededUser, startTestBackend, WINDOW_ORIGIN } from "../web-e2e/harness.mjs";

const RANDOM = 2;
// Built in the page and here alike from char codes, so no transport between the two can mend them.
const HIGH = String.fromCharCode(0xd83d);
const LOW = String.fromCharCode(0xde00);
const BROKEN_MESSAGE = `half ${HIGH} high and ${LOW} low`;
const BROKEN_DRAFT = `draft ${LOW} and ${HIGH}`;
const MENDED = (text) => text.replaceAll(HIGH, "\uFFFD").replaceAll(LOW, "\uFFFD");

async function sqlite(file, query) {
  const { stdout } = await runTool("sqlite3", ["-readonly", "-json", "-cmd", ".timeout 5000", file, query]);
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

async function postAs(user, channelId, body) {
  const { token } = await loginReply(user);
  const reply = await fetch(`${BACKEND_URL}/api/messages`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ channel_id: channelId, body }),
  });
  assert.ok(reply.ok, `posting answered ${reply.status}`);
  return reply.json();
}

// Picks the server and the channel until the channel's input is up; the start page may reset a choice
// made before the local database opened.
const OPEN_RANDOM = `
  const heading = document.querySelector('section.tarvo-panel h2');
  if (heading && heading.textContent === '#random') return true;
  const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('random'));
  if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
  else if (!row.disabled) row.click();
  return false;`;

describe("text with half of a surrogate pair in the window", { timeout: 300_000 }, () => {
  let backend;
  let display;
  let app;
  before(async () => {
    backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
    display = await startDisplay();
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
  });

  test(
    "such a message is shown and cached with the ones after it; such a draft survives a restart",
    { timeout: 240_000 },
    async () => {
      const bob = seededUser("bob");
      const posted = [];
      for (const body of ["before it", BROKEN_MESSAGE, "after it", "last one"])
        posted.push(await postAs(bob, RANDOM, body));

      app = await launchApp(display);
      await signIn(app, seededUser("alice"), { remember: true });
      await waitFor(() => app.session.executeSync(OPEN_RANDOM), {
        what: "the random channel",
        timeoutMs: 60_000,
        intervalMs: 250,
      });
      await waitFor(
        () =>
          app.session.executeSync(
            `const broken = String.fromCharCode(...arguments[0]);
           const bodies = [...document.querySelectorAll('article p')].map((p) => p.textContent);
           return bodies.slice(-4).join('|') === ['before it', broken, 'after it', 'last one'].join('|');`,
            [[...BROKEN_MESSAGE].map((c) => c.charCodeAt(0))],
          ),
        { what: "the four messages, the broken one as it came" },
      );

      const db = path.join(app.dataDir, "tarvo-local.db");
      const cached = await waitFor(
        async () => {
          const rows = await sqlite(
            db,
            `SELECT id, body FROM message_cache WHERE channel_id = ${RANDOM} ORDER BY created_at`,
          );
          return rows.length >= 4 && rows.at(-1).id === posted.at(-1).id ? rows : null;
        },
        { what: "the channel cached up to its last message" },
      );
      assert.deepEqual(
        cached.slice(-4),
        posted.map((m) => ({ id: m.id, body: MENDED(m.body) })),
      );
      const [mark] = await sqlite(db, `SELECT last_read_message_id AS id FROM read_state WHERE channel_id = ${RANDOM}`);
      assert.equal(mark?.id, posted.at(-1).id);

      // Typed as a page would get it (key events cannot carry half a pair), then saved after the pause.
      await app.session.executeSync(
        `const input = document.querySelector('input[placeholder="Message…"]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setValue.call(input, String.fromCharCode(...arguments[0]));
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
        [[...BROKEN_DRAFT].map((c) => c.charCodeAt(0))],
      );
      await waitFor(
        async () =>
          (await sqlite(db, `SELECT body FROM drafts WHERE channel_id = ${RANDOM}`))[0]?.body === MENDED(BROKEN_DRAFT),
        { what: "the draft in tarvo-local.db" },
      );

      const home = app.home;
      await app.stop({ keepHome: true });
      app = await launchApp(display, { home });
      await waitFor(() => app.session.executeSync(OPEN_RANDOM), {
        what: "the random channel after the restart",
        timeoutMs: 60_000,
        intervalMs: 250,
      });
      await waitFor(
        () =>
          app.session.executeSync(
            `return document.querySelector('input[placeholder="Message…"]').value === String.fromCharCode(...arguments[0]);`,
            [[...MENDED(BROKEN_DRAFT)].map((c) => c.charCodeAt(0))],
          ),
        { what: "the draft back in the message box" },
      );
    },
  );
});
