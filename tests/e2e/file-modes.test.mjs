// The data folder holds the local database and the webview's storage, which keeps the session
// token when the user asked to be remembered: nothing in it is open to other local users.

import assert from "node:assert/strict";
import { chmodSync, lstatSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { launchApp, startDisplay, waitFor } from "./harness.mjs";
import { startTestBackend, seededUser } from "../web-e2e/harness.mjs";

// Every entry under `dir` with its permission bits.
function modesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    const mode = lstatSync(full).mode & 0o7777;
    out.push({ path: full, dir: entry.isDirectory(), mode });
    if (entry.isDirectory()) out.push(...modesUnder(full));
  }
  return out;
}

describe("file modes of the data folder", { timeout: 240_000 }, () => {
  let backend;
  let display;
  let app;
  let leftOpen;
  before(async () => {
    backend = await startTestBackend();
    display = await startDisplay();
    // A data folder left open by an earlier version, with a stored session readable by all.
    app = await launchApp(display, {
      prepareHome: (home) => {
        const data = path.join(home.env.XDG_DATA_HOME, "com.tarvosoft.app");
        const storage = path.join(data, "webview", "localstorage");
        mkdirSync(storage, { recursive: true });
        leftOpen = path.join(storage, "old.localstorage");
        writeFileSync(leftOpen, "token");
        for (const [p, mode] of [
          [data, 0o755],
          [path.join(data, "webview"), 0o755],
          [storage, 0o755],
          [leftOpen, 0o644],
        ])
          chmodSync(p, mode);
      },
    });
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
  });

  test(
    "the folder is 0700 and what the program writes there is readable by the user alone",
    { timeout: 120_000 },
    async () => {
      await signIn(app, seededUser("alice"), { remember: true });
      await waitFor(() => app.session.executeSync('return !!localStorage.getItem("tarvo_token");'), {
        what: "the remembered session",
        timeoutMs: 20_000,
      });
      assert.equal((await app.invoke("read_catalog", {})).ok, true);
      await waitFor(() => readdirSync(app.dataDir).includes("tarvo-local.db-wal"), {
        what: "the database to be written",
      });

      const mode = (p) => lstatSync(p).mode & 0o7777;
      for (const folder of ["", "webview", "webview/localstorage"]) {
        assert.equal(mode(path.join(app.dataDir, folder)).toString(8), "700", `folder ${folder || "."}`);
      }
      for (const name of ["catalog.json", "tarvo-local.db", "tarvo-local.db-wal", "tarvo-local.db-shm"]) {
        assert.equal(mode(path.join(app.dataDir, name)).toString(8), "600", name);
      }
      assert.equal(mode(leftOpen).toString(8), "600", "storage left open before is tightened on start");
      // Whatever the webview wrote since is out of reach too: every way to it passes a private folder.
      for (const entry of modesUnder(app.dataDir)) {
        const chain = path.relative(app.dataDir, entry.path).split(path.sep).slice(0, -1);
        const guarded = [app.dataDir, ...chain.map((_, i) => path.join(app.dataDir, ...chain.slice(0, i + 1)))].some(
          (folder) => (mode(folder) & 0o077) === 0,
        );
        assert.ok(guarded, entry.path);
      }
    },
  );
});
