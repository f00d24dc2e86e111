// The profile in the real window: a display name changed there survives closing and reopening the program.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { freshHome, launchApp, startDisplay, waitFor } from "./harness.mjs";
import { BACKEND_URL, loginReply, seededUser, startTestBackend } from "../web-e2e/harness.mjs";

const ENTER = "\uE007";

describe("the profile in the window", { timeout: 240_000 }, () => {
  let backend;
  let display;
  let home;
  let app;

  before(async () => {
    backend = await startTestBackend();
    display = await startDisplay();
    home = freshHome();
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
    if (home) rmSync(home.root, { recursive: true, force: true });
  });

  const shownName = () =>
    app.session.executeSync(`
      const field = document.getElementById('hub-display-name');
      const sidebar = document.querySelector('.hub-username');
      const tile = document.querySelector('.hub-stat-tile-value');
      return field && sidebar && tile
        ? { field: field.value, sidebar: sidebar.textContent, loaded: tile.textContent !== '…' }
        : null;`);

  test("a new display name shows again after the program is reopened", { timeout: 180_000 }, async () => {
    const alice = seededUser("alice");
    app = await launchApp(display, { home });
    await signIn(app, alice, { remember: true });
    // Typing waits for the profile load, whose answer could otherwise reset the field under the keys.
    await waitFor(async () => (await shownName())?.loaded && (await shownName()).field === alice.display_name, {
      what: "the loaded profile page with the stored name",
      timeoutMs: 30_000,
    });

    const field = await app.session.findElement("#hub-display-name");
    // The driver drops keys typed after a modifier chord, so the old name is selected by script.
    await app.session.executeSync("arguments[0].select();", [field]);
    await field.sendKeys(`  Алиса Новая  ${ENTER}`);
    await waitFor(async () => (await shownName())?.sidebar === "Алиса Новая", {
      what: "the saved name in the sidebar",
    });
    assert.deepEqual(
      backend
        .log()
        .requests.filter((r) => r.method === "PATCH")
        .map((r) => r.body),
      [{ display_name: "Алиса Новая" }],
    );
    assert.equal((await shownName()).field, "Алиса Новая");

    await app.stop();
    app = await launchApp(display, { home });
    await waitFor(async () => (await shownName())?.field === "Алиса Новая", {
      what: "the new name after reopening",
      timeoutMs: 30_000,
    });
    // The remembered session holds the new name, and so does the backend.
    const stored = await app.session.executeSync(`return JSON.parse(localStorage.getItem('tarvo_user'));`);
    assert.equal(stored.display_name, "Алиса Новая");
    const { token } = await loginReply(alice);
    const profile = await fetch(`${BACKEND_URL}/api/account/profile`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.equal((await profile.json()).display_name, "Алиса Новая");
  });
});
