// The program's own commands and the access decision, called from the page in the real window.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { waitFor } from "./harness.mjs";
import { hostPid, isAlive, sessionOf, zombieChildren } from "./processes.mjs";
import { appForSuite } from "./suite-app.mjs";

const T = { timeout: 60_000 };

describe("own commands and refusals from the local page", { timeout: 240_000 }, () => {
  let app;
  appForSuite({}, (started) => ({ app } = started));

  test("names the page may not call are answered with the exact text, as a string", T, async () => {
    const cases = [
      ["Read_catalog", "Command Read_catalog not found"],
      ["read_catalogs", "Command read_catalogs not found"],
      ["updater_configure", "Command updater_configure not found"],
      ["plugin", "Command plugin not found"],
      ["", "Command  not found"],
      ["plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"],
      ["plugin:process|exit", "Command plugin:process|exit not allowed by ACL"],
      ["plugin:shell|open", "Command plugin:shell|open not allowed by ACL"],
      ["plugin:sql|Select", "Command plugin:sql|Select not allowed by ACL"],
      ["plugin:sql|select ", "Command plugin:sql|select  not allowed by ACL"],
      ["plugin:sql", "Command plugin:sql not allowed by ACL"],
      ["plugin:tray|new", "plugin tray not found"],
      ["plugin:fs|scope-app-index", "Command scope-app-index not found"],
    ];
    for (const [name, text] of cases) {
      const r = await app.invoke(name, { label: "main", code: 0 });
      assert.deepEqual(r, { ok: false, error: text }, `calling ${JSON.stringify(name)}`);
    }
    // A refused exit must not have ended the program.
    assert.deepEqual(await app.invoke("updater_configured", { any: [1, 2] }), { ok: true, value: true });
  });

  test("launch_app rejects bad arguments with the bridge texts", T, async () => {
    assert.deepEqual(await app.invoke("launch_app", {}), {
      ok: false,
      error: "invalid args `path` for command `launch_app`: command launch_app missing required key path",
    });
    for (const bad of [5, null, ["a"], { p: 1 }, true]) {
      const r = await app.invoke("launch_app", { path: bad });
      assert.equal(r.ok, false, JSON.stringify(bad));
      assert.equal(typeof r.error, "string");
      assert.match(r.error, /^invalid args `path` for command `launch_app`: .+/);
      // The reader's own words, without the JSON library's internal tag.
      assert.doesNotMatch(r.error, /json\.exception|\[/);
    }
    assert.deepEqual(await app.invoke("launch_app", { path: 5 }), {
      ok: false,
      error: "invalid args `path` for command `launch_app`: type must be string, but is number",
    });
    const missing = await app.invoke("launch_app", { path: path.join(app.home.root, "no-such-program") });
    assert.equal(missing.ok, false);
    assert.match(missing.error, /^launch failed: .+/);
  });

  test("launch_app answers once the program runs, closes its input and drains its output", T, async () => {
    const dir = path.join(app.home.root, "launch");
    mkdirSync(dir, { recursive: true });
    const marker = path.join(dir, "ran");
    const script = path.join(dir, "noisy.sh");
    // Finishes `cat` only at end of input, and blocks on a full pipe unless the host reads the
    // output; it then outlives the call by far.
    writeFileSync(
      script,
      `#!/bin/sh\ncat >/dev/null\nhead -c 1048576 /dev/zero\nhead -c 1048576 /dev/zero >&2\n` +
        `echo $$ > '${marker}'\nexec sleep 60\n`,
    );
    chmodSync(script, 0o755);
    assert.deepEqual(await app.invoke("launch_app", { path: script }, 15_000), { ok: true, value: null });
    await waitFor(() => existsSync(marker) && readFileSync(marker, "utf8").trim(), { what: "the launched program" });
    const pid = Number(readFileSync(marker, "utf8").trim());
    assert.ok(isAlive(pid), "the launched program keeps running after the answer");
    // In a session of its own, so the hang-up of the host's terminal does not reach it.
    const host = hostPid(app);
    assert.ok(host, "host process found");
    assert.deepEqual(sessionOf(pid), { session: pid, group: pid });
    assert.notEqual(sessionOf(host).session, pid);

    // A program that ends at once is reaped: no zombie stays behind under the host.
    const quick = path.join(dir, "quick.sh");
    const quickMarker = path.join(dir, "quick-ran");
    writeFileSync(quick, `#!/bin/sh\necho done > '${quickMarker}'\n`);
    chmodSync(quick, 0o755);
    assert.deepEqual(await app.invoke("launch_app", { path: quick }), { ok: true, value: null });
    await waitFor(() => existsSync(quickMarker), { what: "the quick program" });
    await waitFor(() => zombieChildren(host).length === 0, { what: "the host to reap its children" });
  });

  // The driver hands objects back with their keys reordered, so the page itself lists them.
  const FIELDS = ["id", "name", "description", "icon", "path"];
  const catalogKeys = () =>
    app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TARVO__.invoke('read_catalog').then(
         (entries) => done(entries.map((entry) => Object.keys(entry))), (e) => done(String(e)));`,
      [],
      20_000,
    );

  test("read_catalog creates the default catalog once and never overwrites it", T, async () => {
    const file = path.join(app.dataDir, "catalog.json");
    assert.equal(existsSync(file), false, "fresh data folder has no catalog");
    const first = await app.invoke("read_catalog");
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.deepEqual(first.value, [
      {
        id: "notepad",
        name: "Notepad",
        description: "Windows Notepad",
        icon: "\u{1F4DD}",
        path: "C:\\Windows\\System32\\notepad.exe",
      },
    ]);
    assert.deepEqual(await catalogKeys(), [FIELDS], "field order");
    const written = readFileSync(file);
    assert.equal(written.length, 162);
    assert.deepEqual(JSON.parse(written.toString("utf8")), first.value);

    const own = '[["x","X",null,null,"/bin/true"],{"path":"/y","extra":{"a":[1]},"name":"Y","id":"y"}]';
    writeFileSync(file, own);
    assert.deepEqual(await app.invoke("read_catalog"), {
      ok: true,
      value: [
        { id: "x", name: "X", description: null, icon: null, path: "/bin/true" },
        { id: "y", name: "Y", description: null, icon: null, path: "/y" },
      ],
    });
    assert.deepEqual(await catalogKeys(), [FIELDS, FIELDS], "field order, whatever the file");

    writeFileSync(file, '[{"id":"a"}');
    const broken = await app.invoke("read_catalog");
    assert.equal(broken.ok, false);
    assert.match(broken.error, /^parse catalog: /);
    assert.equal(readFileSync(file, "utf8"), '[{"id":"a"}', "a broken catalog is left as it is");
  });

  test("read_catalog refuses a FIFO named catalog.json at once and keeps the window answering", T, async () => {
    const file = path.join(app.dataDir, "catalog.json");
    rmSync(file, { force: true });
    execFileSync("mkfifo", [file]);
    try {
      assert.deepEqual(await app.invoke("read_catalog", {}, 10_000), {
        ok: false,
        error: "read catalog: not a regular file",
      });
      assert.deepEqual(await app.invoke("updater_configured"), { ok: true, value: true });
    } finally {
      rmSync(file, { force: true });
    }
  });

  test("the file-system and shell facilities act on nothing", T, async () => {
    const marker = path.join(app.home.root, "shell-ran");
    const secret = path.join(app.home.root, "secret.txt");
    writeFileSync(secret, "not for the page");
    const calls = [
      ["plugin:fs|read_text_file", { path: secret }],
      ["plugin:fs|read_file", { path: secret }],
      ["plugin:fs|exists", { path: secret }],
      ["plugin:fs|read_dir", { path: app.home.root }],
      ["plugin:fs|mkdir", { path: path.join(app.home.root, "made") }],
      ["plugin:shell|execute", { program: "sh", args: ["-c", `touch '${marker}'`], options: {} }],
      ["plugin:shell|spawn", { program: "sh", args: ["-c", `touch '${marker}'`], options: {} }],
      ["plugin:shell|execute", { program: "/bin/sh", args: ["-c", `touch '${marker}'`] }],
    ];
    for (const [name, args] of calls) {
      const r = await app.invoke(name, args);
      assert.equal(r.ok, false, `${name} must fail: ${JSON.stringify(r)}`);
      assert.equal(typeof r.error, "string", name);
      assert.doesNotMatch(r.error, /not for the page/);
    }
    assert.equal(existsSync(marker), false, "no program was run");
    assert.equal(existsSync(path.join(app.home.root, "made")), false, "no folder was made");
    assert.ok(isAlive(hostPid(app)));
  });
});
