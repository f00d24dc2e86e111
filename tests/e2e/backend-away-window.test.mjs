// A remembered session started in the window while the backend is away: refusing connections, or taking
// them and never answering. The window must not stay without servers, or on its loading screen, once the
// backend is back: no restart, no sign-in again.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

// The start's session check gives up after 15 s; the polls below allow far more, for a loaded machine.
const PATIENCE_MS = 90_000;

describe("a start while the backend is away, in the window", { timeout: 300_000 }, () => {
  let app;
  let backend;
  appForSuite({ backend: true }, (started) => ({ app, backend } = started));
  const alice = seededUser("alice");
  const seededServers = () => [...backend.seed.groups.map((g) => g.name), "Добавить сервер"];

  // What a person sees: the loading screen, or the hub with its name, profile figures and error, and the rail.
  const screen = () =>
    app.session.executeSync(`
      const hub = document.querySelector('.app-main .hub');
      const content = document.querySelector('.app-body-content');
      return {
        loading: !hub && content !== null && content.textContent.trim() === 'Загрузка…',
        name: hub?.querySelector('.hub-username')?.textContent ?? null,
        figures: [...document.querySelectorAll('.hub-stat-tile-value')].map((v) => v.textContent),
        loadError: document.querySelector('.hub-panel-error')?.textContent ?? null,
        servers: [...document.querySelectorAll('.side-servers-list .side-server-btn')].map((b) => b.getAttribute('aria-label')),
      };`);
  const until = (fits, what) =>
    waitFor(async () => ((await fits(await screen())) ? screen() : null), { what, timeoutMs: PATIENCE_MS });
  const restart = async () => {
    await app.session.navigate(await app.session.currentUrl());
    await app.waitForPage();
  };
  const gets = (path) => backend.log().requests.filter((r) => r.method === "GET" && r.path === path).length;
  const loaded = (s) => s.figures.length === 3 && s.figures.every((f) => f !== "…") && s.loadError === null;

  test("signs in with remember-me", { timeout: 120_000 }, async () => {
    await signIn(app, alice, { remember: true });
    const s = await until((s) => s.servers.length > 1 && loaded(s), "the signed-in hub with its servers");
    assert.deepEqual(s.servers, seededServers());
  });

  test(
    "a start while the backend refuses shows the kept session; once it is back the servers and the profile come",
    { timeout: 150_000 },
    async () => {
      backend.refuse(true);
      await restart();
      const away = await until((s) => s.loadError !== null, "the hub with its failed profile load");
      assert.equal(away.name, "Алиса");
      assert.deepEqual(away.servers, ["Добавить сервер"]);
      assert.deepEqual(away.figures, ["…", "…", "…"]);

      // Refused requests never reach the log: from here it holds what the return costs.
      backend.clearLog();
      backend.refuse(false);
      // The session is asked about again after a pause, with no event from the test.
      const back = await until((s) => s.servers.length > 1 && loaded(s), "the servers and the profile");
      assert.deepEqual(back.servers, seededServers());
      assert.equal(back.name, "Алиса");
      assert.equal(gets("/api/groups"), 1, "the server list, once");
      assert.equal(gets("/api/account/profile"), 2, "the session's check, then the hub's profile");
    },
  );

  test(
    "a start while the backend takes the connection and never answers leaves the loading screen; the release fills the window",
    { timeout: 150_000 },
    async () => {
      backend.clearLog();
      backend.holdRequests(true);
      try {
        await restart();
        await until((s) => s.loading, "the loading screen");
        const kept = await until((s) => s.name !== null, "the hub from the kept session");
        assert.equal(kept.name, "Алиса");
        assert.deepEqual(kept.servers, ["Добавить сервер"]);
        assert.equal(kept.loadError, null, "the hub's profile load is still waiting, not failed");
      } finally {
        backend.holdRequests(false);
      }
      const released = await until((s) => s.servers.length > 1 && loaded(s), "the servers and the profile");
      assert.deepEqual(released.servers, seededServers());
      assert.ok(gets("/api/groups") <= 2, `server list asked ${gets("/api/groups")} times`);
    },
  );
});
