// The host's facilities as the web UI uses them, in the real window under a window manager.

import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { pointerDrag, sleep, waitFor, waitForWindow, windowInfo, xdotool } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";

const T = { timeout: 60_000 };

async function ok(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd} ${JSON.stringify(args)} -> ${JSON.stringify(r)}`);
  return r.value;
}

describe("facilities from the local page", { timeout: 300_000 }, () => {
  let display;
  let app;
  let wid;
  appForSuite({ windowManager: true }, (started) => ({ display, app, wid } = started));

  test("the app identity answers", T, async () => {
    assert.equal(await ok(app, "plugin:app|version"), PROGRAM_VERSION);
    assert.equal(await ok(app, "plugin:app|name"), "Tarvo");
    assert.equal(await ok(app, "plugin:app|identifier"), "com.tarvosoft.app");
  });

  test("a database under the data folder: create, insert with bound values, select", T, async () => {
    const dir = await ok(app, "plugin:path|resolve_directory", { directory: 14 });
    assert.equal(dir, app.dataDir);
    const file = await ok(app, "plugin:path|join", { paths: [dir, "e2e.db"] });
    assert.equal(file, path.join(app.dataDir, "e2e.db"));
    const db = `sqlite:${file}`;
    assert.equal(await ok(app, "plugin:sql|load", { db }), db);
    assert.ok(existsSync(file) && statSync(file).isFile(), "the database file is created under the data folder");
    assert.equal(await ok(app, "plugin:sql|load", { db }), db, "a second load answers the same string");

    await ok(app, "plugin:sql|execute", {
      db,
      query: "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT, flag INTEGER)",
      values: [],
    });
    const rows = [
      [1, "O'Brien\"); DROP TABLE t; --", 2.5, null, true],
      [2, "Привет 📝", -0.125, "x", false],
      [3, "", 1e300, "?", 0],
    ];
    for (const values of rows) {
      const done = await ok(app, "plugin:sql|execute", {
        db,
        query: "INSERT INTO t (id, name, score, note, flag) VALUES (?, ?, ?, ?, ?)",
        values,
      });
      // Rows affected and the last row id, in whichever record form the facility answers.
      const [affected, lastId] = Array.isArray(done) ? done : [done.rowsAffected, done.lastInsertId];
      assert.equal(affected, 1);
      assert.equal(lastId, values[0]);
    }
    const selected = await ok(app, "plugin:sql|select", {
      db,
      query: "SELECT id, name, score, note, flag FROM t WHERE id >= ? ORDER BY id",
      values: [1],
    });
    assert.deepEqual(selected, [
      { id: 1, name: "O'Brien\"); DROP TABLE t; --", score: 2.5, note: null, flag: 1 },
      { id: 2, name: "Привет 📝", score: -0.125, note: "x", flag: 0 },
      { id: 3, name: "", score: 1e300, note: "?", flag: 0 },
    ]);

    const bad = await app.invoke("plugin:sql|select", { db, query: "SELECT nope FROM t", values: [] });
    assert.equal(bad.ok, false);
    assert.equal(typeof bad.error, "string");
    assert.match(bad.error, /nope/);
    const unknown = await app.invoke("plugin:sql|select", {
      db: `sqlite:${path.join(dir, "never-loaded.db")}`,
      query: "SELECT 1",
      values: [],
    });
    assert.equal(unknown.ok, false);
    assert.equal(typeof unknown.error, "string");
    assert.equal(existsSync(path.join(dir, "never-loaded.db")), false);
  });

  test("toggle_maximize flips is_maximized", T, async () => {
    const label = { label: "main" };
    assert.equal(await ok(app, "plugin:window|is_maximized", label), false);
    await ok(app, "plugin:window|toggle_maximize", label);
    await waitFor(async () => (await ok(app, "plugin:window|is_maximized", label)) === true, {
      what: "the window to maximise",
    });
    const big = await windowInfo(display, wid);
    assert.ok(big.width > 1280 && big.height > 800, `maximised to ${big.width}x${big.height}`);
    await ok(app, "plugin:window|toggle_maximize", label);
    await waitFor(async () => (await ok(app, "plugin:window|is_maximized", label)) === false, {
      what: "the window to restore",
    });
    await waitFor(async () => (await windowInfo(display, wid)).width === 1280, { what: "the restored size" });
  });

  test("a resize reaches a listener of the window until it unlistens", T, async () => {
    const handler = await app.session.executeSync(`
      window.__resizes = [];
      return window.__TARVO__.transformCallback((e) => window.__resizes.push(e));`);
    const id = await ok(app, "plugin:event|listen", {
      event: "tarvo://resize",
      target: { kind: "Window", label: "main" },
      handler,
    });
    assert.equal(typeof id, "number");
    await xdotool(display, "windowsize", wid, 1000, 700);
    const events = await waitFor(
      async () => {
        const list = await app.session.executeSync("return window.__resizes;");
        return list.some((e) => e.payload?.width === 1000 && e.payload?.height === 700) && list;
      },
      { what: "a resize event of 1000x700" },
    );
    for (const e of events) {
      assert.equal(e.event, "tarvo://resize");
      assert.equal(e.id, id);
    }
    await ok(app, "plugin:event|unlisten", { event: "tarvo://resize", eventId: id });
    const seen = events.length;
    await xdotool(display, "windowsize", wid, 1280, 800);
    await waitFor(async () => (await windowInfo(display, wid)).width === 1280, { what: "the window back at 1280" });
    await sleep(500);
    const late = await app.session.executeSync("return window.__resizes.slice(arguments[0]);", [seen]);
    assert.deepEqual(late, [], "no event after unlisten");
  });

  // A marked drag region with an unmarked child, placed over the page at a fixed spot, and
  // below it two elements whose attribute carries another value than "true" and a marked button.
  const markRegion = () =>
    app.session.executeSync(`
      if (document.getElementById('e2e-drag')) return;
      const bar = document.createElement('div');
      bar.id = 'e2e-drag';
      bar.setAttribute('data-tarvo-drag-region', 'true');
      bar.style.cssText = 'position:fixed;left:300px;top:200px;width:300px;height:120px;z-index:2147483647;background:#345';
      const child = document.createElement('span');
      child.id = 'e2e-drag-child';
      child.style.cssText = 'position:absolute;left:200px;top:0;width:100px;height:120px;background:#543';
      bar.appendChild(child);
      document.body.appendChild(bar);
      for (const [value, left, tag] of [['false', 300, 'div'], ['', 460, 'div'], ['true', 620, 'button']]) {
        const other = document.createElement(tag);
        other.setAttribute('data-tarvo-drag-region', value);
        other.style.cssText = 'position:fixed;top:340px;width:140px;height:60px;z-index:2147483647;background:#435;left:' + left + 'px';
        document.body.appendChild(other);
      }`);

  test(
    "a drag on a marked element moves the window; one on its child, another value or a control does not",
    T,
    async () => {
      await markRegion();
      // The page counts the releases it sees: a window drag takes the pointer, so a release the page
      // sees says that the press ended as the page's own, and the window's place can be read then.
      await app.session.executeSync(
        `window.__releases = 0;
         document.addEventListener('mouseup', () => { window.__releases += 1; }, true);`,
      );
      const releases = () => app.session.executeSync("return window.__releases;");
      const start = await windowInfo(display, wid);
      await pointerDrag(display, start.x + 350, start.y + 250, 150, 90);
      await waitForWindow(
        display,
        wid,
        (end) => Math.abs(end.x - start.x - 150) <= 2 && Math.abs(end.y - start.y - 90) <= 2,
        "a drag on the region to move the window by (150, 90)",
      );
      for (const [x, y, what] of [
        [550, 250, "a child of the region"],
        [370, 370, 'an element marked "false"'],
        [530, 370, "an element marked with an empty value"],
        [690, 370, "a marked button"],
      ]) {
        const from = await windowInfo(display, wid);
        const seen = await releases();
        await pointerDrag(display, from.x + x, from.y + y, 120, 80);
        await waitFor(async () => (await releases()) > seen, { what: `the page to see the release on ${what}` });
        const end = await windowInfo(display, wid);
        assert.deepEqual({ x: end.x, y: end.y }, { x: from.x, y: from.y }, `a press on ${what} does not drag`);
      }
    },
  );
  test("start_dragging with no button held leaves the window where it is", T, async () => {
    const start = await windowInfo(display, wid);
    await xdotool(display, "mousemove", "--sync", start.x + 640, start.y + 500);
    await ok(app, "plugin:window|start_dragging", { label: "main" });
    await xdotool(display, "mousemove", "--sync", start.x + 740, start.y + 580);
    await sleep(400);
    const end = await windowInfo(display, wid);
    assert.deepEqual({ x: end.x, y: end.y }, { x: start.x, y: start.y });
  });

  test("pulling the right and bottom border resizes the frameless window", T, async () => {
    for (const [what, atX, atY, dx, dy] of [
      ["right edge", (w) => w.width - 2, (w) => 400, 100, 0],
      ["bottom right corner", (w) => w.width - 2, (w) => w.height - 2, 60, 40],
    ]) {
      const start = await windowInfo(display, wid);
      await pointerDrag(display, start.x + atX(start), start.y + atY(start), dx, dy, { holdMs: 200 });
      const end = await waitForWindow(
        display,
        wid,
        (end) => Math.abs(end.width - start.width - dx) <= 3 && Math.abs(end.height - start.height - dy) <= 3,
        `${what}: the size ${start.width}x${start.height} grown by (${dx}, ${dy})`,
      );
      assert.deepEqual({ x: end.x, y: end.y }, { x: start.x, y: start.y }, `${what}: the window stays put`);
    }
    await xdotool(display, "windowsize", wid, 1280, 800);
    await waitFor(async () => (await windowInfo(display, wid)).width === 1280, { what: "the window back at 1280" });
  });

  test("a double press on a marked element toggles maximise", T, async () => {
    await markRegion();
    const label = { label: "main" };
    assert.equal(await ok(app, "plugin:window|is_maximized", label), false);
    const at = await windowInfo(display, wid);
    await xdotool(display, "mousemove", "--sync", at.x + 350, at.y + 250);
    await xdotool(display, "click", "--repeat", 2, "--delay", 80, 1);
    await waitFor(async () => (await ok(app, "plugin:window|is_maximized", label)) === true, {
      what: "the double press to maximise the window",
    });
    await ok(app, "plugin:window|toggle_maximize", label);
    await waitFor(async () => (await ok(app, "plugin:window|is_maximized", label)) === false, {
      what: "the window to restore",
    });
  });
});
