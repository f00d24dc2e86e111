// The local database in the real window: signing in creates "tarvo-local.db" in the data folder with its
// five tables through the host's SQL facility, and a later page load reads its settings from that file.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { signIn, signInScreen } from "./app-session.mjs";
import { runTool, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

// The window holds the file open; a short busy wait keeps the CLI from failing on its lock.
async function sqlite(file, query, { readonly = true } = {}) {
  const args = [...(readonly ? ["-readonly"] : []), "-json", "-cmd", ".timeout 5000", file, query];
  const { stdout } = await runTool("sqlite3", args);
  return stdout.trim() === "" ? [] : JSON.parse(stdout);
}

const columns = (file, table) =>
  sqlite(file, `SELECT name, type, "notnull" AS not_null, pk FROM pragma_table_info('${table}') ORDER BY cid`);

const EXPECTED_COLUMNS = {
  user_settings: [
    ["key", "TEXT", 1, 1],
    ["value", "TEXT", 1, 0],
    ["updated_at", "TEXT", 1, 0],
  ],
  message_cache: [
    ["id", "INTEGER", 1, 2],
    ["channel_id", "INTEGER", 1, 1],
    ["user_id", "INTEGER", 0, 0],
    ["user_login", "TEXT", 0, 0],
    ["body", "TEXT", 1, 0],
    ["created_at", "TEXT", 1, 0],
    ["cached_at", "TEXT", 1, 0],
  ],
  drafts: [
    ["channel_id", "INTEGER", 1, 1],
    ["body", "TEXT", 1, 0],
    ["updated_at", "TEXT", 1, 0],
  ],
  read_state: [
    ["channel_id", "INTEGER", 1, 1],
    ["last_read_message_id", "INTEGER", 0, 0],
    ["updated_at", "TEXT", 1, 0],
  ],
};

describe("the local database in the window", { timeout: 240_000 }, () => {
  let backend;
  let app;
  appForSuite({ backend: true }, (started) => ({ backend, app } = started));

  const activeServer = () =>
    app.session.executeSync(
      `const b = document.querySelector('nav[aria-label="Серверы"] .side-server-btn--active');
       return b ? b.getAttribute('aria-label') : null;`,
    );

  test(
    "signing in creates tarvo-local.db with the five tables; a reload reads the start page from it",
    { timeout: 180_000 },
    async () => {
      const alice = seededUser("alice");
      const db = path.join(app.dataDir, "tarvo-local.db");

      await signInScreen(app);
      // Nothing opens the database while nobody is signed in.
      assert.equal(existsSync(db), false);

      await signIn(app, alice, { remember: true });

      const tables = () =>
        sqlite(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").then((r) =>
          r.map((t) => t.name),
        );
      await waitFor(async () => existsSync(db) && (await tables()).length === 5, {
        what: "the five tables",
        timeoutMs: 60_000,
      });
      assert.deepEqual(await tables(), ["drafts", "message_cache", "message_gaps", "read_state", "user_settings"]);
      for (const [table, expected] of Object.entries(EXPECTED_COLUMNS)) {
        const found = (await columns(db, table)).map((c) => [c.name, c.type, c.not_null, c.pk]);
        assert.deepEqual(found, expected, table);
      }
      assert.deepEqual(
        await sqlite(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'"),
        [],
      );

      // Without a start-page setting the home screen stays: no server is opened by itself.
      await waitFor(() => app.session.findElement('nav[aria-label="Серверы"] button').catch(() => null), {
        what: "the server rail",
        timeoutMs: 60_000,
      });
      assert.equal(await activeServer(), null);

      await sqlite(db, "INSERT INTO user_settings VALUES ('startup_page', 'messenger', '2025-05-01T12:00:00.000Z')", {
        readonly: false,
      });
      await app.session.navigate(await app.session.currentUrl());
      await app.waitForPage();

      // The new page load opens the same file again (the schema runs over the existing tables) and
      // reads the setting from it: the rail opens the first server.
      const firstServer = backend.seed.groups[0].name;
      await waitFor(async () => (await activeServer()) === firstServer, {
        what: "the first server to open",
        timeoutMs: 60_000,
      });
      assert.deepEqual(await tables(), ["drafts", "message_cache", "message_gaps", "read_state", "user_settings"]);
      assert.deepEqual(await sqlite(db, "SELECT key, value FROM user_settings"), [
        { key: "startup_page", value: "messenger" },
      ]);
    },
  );

  test(
    "the data folder holds the program's files and the page's storage; the webview's caches go to the cache folder",
    { timeout: 60_000 },
    async () => {
      // By now the page has been loaded twice, signed in and fetched from the backend.
      const cache = path.join(app.home.env.XDG_CACHE_HOME, "com.tarvosoft.app", "webview");
      await waitFor(() => existsSync(cache) && readdirSync(cache).length > 0, { what: "the webview's cache folder" });
      const top = readdirSync(app.dataDir).sort();
      const allowed = ["catalog.json", "tarvo-local.db", "tarvo-local.db-shm", "tarvo-local.db-wal", "webview"];
      assert.deepEqual(
        top.filter((name) => !allowed.includes(name)),
        [],
        `data folder: ${top.join(", ")}`,
      );
      const everything = readdirSync(app.dataDir, { recursive: true }).map(String);
      assert.deepEqual(
        everything.filter((entry) => /cache/i.test(entry)),
        [],
        "cache files in the data folder",
      );
    },
  );
});
