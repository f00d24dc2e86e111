// The window outlives its web process: when the process that shows the page ends, the page comes
// back with the user still signed in, and a page that keeps failing gives way to a plain notice
// instead of a blank window reloading for ever.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { runTool, waitFor } from "./harness.mjs";
import { hostPid, isAlive, webProcesses } from "./processes.mjs";
import { appForSuite } from "./suite-app.mjs";
import { BACKEND_URL, seededUser } from "../web-e2e/harness.mjs";

// What the host writes when the notice replaces the page.
const NOTICE_LINE = "the page failed too often; the notice takes its place";

const serverRail = 'nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]';

// WebKit's driver session ends with the web process it drove, so what the page does afterwards
// is read from the outside: the backend's request log and the local database file.
async function backendLog() {
  return (await (await fetch(`${BACKEND_URL}/__test/log`)).json()).requests;
}
const clearBackendLog = () => fetch(`${BACKEND_URL}/__test/clear-log`, { method: "POST" });
const groupsAsked = async () => (await backendLog()).some((r) => r.method === "GET" && r.path === "/api/groups");

async function tables(file) {
  const { stdout } = await runTool("sqlite3", [
    "-readonly",
    file,
    "SELECT name FROM sqlite_master WHERE type = 'table'",
  ]);
  return stdout.trim().split("\n");
}

describe("when the web process ends", { timeout: 300_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  const killWebProcess = async (host) => {
    const [pid] = await waitFor(
      () => {
        const pids = webProcesses(host);
        return pids.length ? pids : null;
      },
      { what: "the host's web process" },
    );
    await clearBackendLog();
    process.kill(pid, "SIGKILL");
    await waitFor(() => !isAlive(pid), { what: "the web process to end" });
    await waitFor(() => webProcesses(host).some((p) => p !== pid), { what: "a new web process" });
  };

  test("the signed-in screen comes back and its bridge answers", { timeout: 120_000 }, async () => {
    await signIn(app, seededUser("alice"), { remember: true });
    await waitFor(() => app.session.findElement(serverRail).catch(() => null), {
      what: "the server rail",
      timeoutMs: 20_000,
    });
    const file = path.join(app.dataDir, "tarvo-local.db");
    // The page makes its tables on every start through the bridge: one gone now must be back after.
    await waitFor(async () => (await tables(file)).includes("read_state"), { what: "the local database" });
    const dropped = await app.invoke("plugin:sql|execute", {
      db: `sqlite:${file}`,
      query: "DROP TABLE read_state",
      values: [],
    });
    assert.equal(dropped.ok, true, JSON.stringify(dropped));
    const host = hostPid(app);

    await killWebProcess(host);
    await waitFor(groupsAsked, { what: "the signed-in screen to ask for the servers again", timeoutMs: 30_000 });
    await waitFor(async () => (await tables(file)).includes("read_state"), {
      what: "the reloaded page to open its database through the bridge",
      timeoutMs: 30_000,
    });
    assert.equal(hostPid(app), host, "the same host");
  });

  test("a page that keeps failing is not reloaded more than three times a minute", { timeout: 150_000 }, async () => {
    const host = hostPid(app);
    // One reload was spent above; two more are allowed within the minute.
    for (let i = 0; i < 2; i++) {
      await killWebProcess(host);
      await waitFor(groupsAsked, { what: `reload ${i + 2}`, timeoutMs: 30_000 });
    }
    // The next one shows the notice: a page of its own, without the program's page behind it. The
    // host says so in its log once it has chosen the notice over a reload.
    assert.equal(app.driver.log().includes(NOTICE_LINE), false, "no notice before the fourth end");
    await killWebProcess(host);
    await waitFor(() => app.driver.log().includes(NOTICE_LINE), { what: "the host to show the notice" });
    assert.equal(await groupsAsked(), false, "the program page was not loaded a fourth time");
    assert.ok(isAlive(host), "the host keeps running");
    assert.equal(hostPid(app), host);
  });
});
