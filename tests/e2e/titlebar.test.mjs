// The title bar of the web UI in the real window: window menu, drag, double click, and the version line.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { before, describe, test } from "node:test";

import { movePointer, pointerDrag, runTool, sleep, waitFor, waitForWindow, windowInfo, xdotool } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { loginReply, seededUser } from "../web-e2e/harness.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";

const T = { timeout: 60_000 };

async function netWmState(display, wid) {
  const { stdout } = await runTool("xprop", ["-id", String(wid), "_NET_WM_STATE"], { env: display.env });
  return stdout;
}

describe("the title bar in the window", { timeout: 300_000 }, () => {
  let display;
  let app;
  let wid;
  let exitFile;
  appForSuite(
    { windowManager: true, backend: true, keepExitCode: true },
    (started) => ({ display, app, wid, exitFile } = started),
  );

  const isMaximized = async () => (await app.invoke("plugin:window|is_maximized", { label: "main" })).value;
  const text = async (css) => (await app.session.findElement(css)).text();
  const click = async (css) => (await app.session.findElement(css)).click();
  // Opens the window menu and waits for the drawer to finish sliding open: its buttons move while it
  // widens, so a click before the end lands beside the one meant. The opacity says nothing here, as
  // it can read 1 while the width is still on its way.
  const openMenu = async () => {
    await click(".titlebar-menu-trigger");
    await waitFor(
      () =>
        app.session.executeSync(`const drawer = document.querySelector('.titlebar-controls-drawer');
          return drawer.classList.contains('titlebar-controls-drawer--open') && drawer.getAnimations().length === 0;`),
      { what: "the drawer to open" },
    );
  };
  const menuOpen = async () =>
    (await (await app.session.findElement(".titlebar-menu-trigger")).attribute("aria-expanded")) === "true";

  // A point on the title bar's free area (the drag filler), in screen coordinates.
  const freeArea = async () => {
    const rect = await (await app.session.findElement(".titlebar-drag")).rect();
    const win = await windowInfo(display, wid);
    return { x: win.x + Math.round(rect.x + rect.width / 2), y: win.y + Math.round(rect.y + rect.height / 2) };
  };

  before(async () => {
    const { token } = await loginReply(seededUser("alice"));
    await app.session.executeSync(
      `localStorage.setItem('tarvo_remember_me', 'true');
       localStorage.setItem('tarvo_token', arguments[0]);
       location.reload();`,
      [token],
    );
    await app.waitForPage();
    await waitFor(() => app.session.executeSync('return !!document.querySelector(".account-trigger .user-avatar");'), {
      what: "the signed-in frame",
    });
  });

  test("the version line reads the version the host reports", T, async () => {
    await click(".account-trigger");
    await waitFor(async () => (await text(".account-about-version")) !== "Загрузка…", { what: "the version" });
    assert.equal(await text(".account-about-version"), `Версия ${PROGRAM_VERSION}`);
    // The version is also the fallback, so ask the on-demand module itself: it must load from the asset store
    // and get its answer from the host.
    const direct = await app.session.executeAsync(
      `const done = arguments[0];
       import('/assets/app-DOmD4Nn3.js').then((m) => m.getVersion()).then((v) => done({ v }), (e) => done({ e: String(e) }));`,
    );
    assert.deepEqual(direct, { v: PROGRAM_VERSION });
    await app.session.executeSync(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));`);
  });

  test("the window menu maximises and restores, and its label follows", T, async () => {
    assert.equal(await isMaximized(), false);
    await openMenu();
    assert.equal(await menuOpen(), true);
    await click('.titlebar-controls-drawer button[aria-label="Развернуть"]');
    await waitFor(isMaximized, { what: "the window to maximise" });
    await waitFor(
      () =>
        app.session.executeSync(
          "return !!document.querySelector('button[aria-label=\"Восстановить\"] .titlebar-icon--restore');",
        ),
      { what: "the restore label after the resize" },
    );
    assert.equal(await menuOpen(), true, "maximise leaves the menu open");
    assert.ok((await windowInfo(display, wid)).width > 1280);

    await click('.titlebar-controls-drawer button[aria-label="Восстановить"]');
    await waitFor(async () => (await isMaximized()) === false, { what: "the window to restore" });
    await waitFor(
      () => app.session.executeSync("return !!document.querySelector('button[aria-label=\"Развернуть\"]');"),
      { what: "the maximise label again" },
    );
    await waitFor(async () => (await windowInfo(display, wid)).width === 1280, { what: "the restored size" });
    await click(".titlebar-menu-trigger");
    assert.equal(await menuOpen(), false);
  });

  test("a drag on the title bar moves the window", T, async () => {
    const start = await windowInfo(display, wid);
    const from = await freeArea();
    await pointerDrag(display, from.x, from.y, -120, 80);
    await waitForWindow(
      display,
      wid,
      (end) => Math.abs(end.x - start.x + 120) <= 2 && Math.abs(end.y - start.y - 80) <= 2,
      `the window moved by (-120, 80) from ${JSON.stringify({ x: start.x, y: start.y })}`,
    );
  });

  test("a double click on the title bar toggles maximise exactly once", T, async () => {
    for (const expected of [true, false]) {
      const at = await freeArea();
      await movePointer(display, at.x, at.y);
      await xdotool(display, "click", "--repeat", 2, "--delay", 80, 1);
      await waitFor(async () => (await isMaximized()) === expected, { what: `maximised = ${expected}` });
      // Long enough for a second toggle to have landed, were there one.
      await sleep(1_000);
      assert.equal(await isMaximized(), expected);
    }
  });

  test("minimise closes the menu and hides the window", T, async () => {
    await openMenu();
    await click('.titlebar-controls-drawer button[aria-label="Свернуть"]');
    await waitFor(async () => /_NET_WM_STATE_HIDDEN/.test(await netWmState(display, wid)), {
      what: "the window hidden",
    });
    assert.equal(await menuOpen(), false);
    await xdotool(display, "windowactivate", "--sync", wid);
    await waitFor(async () => !/_NET_WM_STATE_HIDDEN/.test(await netWmState(display, wid)), {
      what: "the window back",
    });
    assert.equal(await menuOpen(), false);
  });

  test(
    "a drag press on the title bar is the host's alone: the page never sees it, open pop-ups stay open",
    T,
    async () => {
      const accountOpen = async () =>
        (await (await app.session.findElement(".account-trigger")).attribute("aria-expanded")) === "true";
      await click(".account-trigger");
      await waitFor(accountOpen, { what: "the account menu to open" });
      // Listening as early as the page can: capturing on the document.
      await app.session.executeSync(
        `window.__pressesSeen = 0;
       document.addEventListener('mousedown', () => { window.__pressesSeen += 1; }, true);`,
      );
      const pressesSeen = () => app.session.executeSync("return window.__pressesSeen;");

      // Pressed, held while the move starts, and let go where it was.
      const from = await freeArea();
      await pointerDrag(display, from.x, from.y, 0, 0);
      assert.equal(await accountOpen(), true, "the drag press closed the open menu");

      // A press on an inert spot of the content is the page's: it sees it, and the menu closes.
      // From the bottom left, away from the menu that hangs from the bar's right end.
      const spot = await app.session.executeSync(`
      for (let y = innerHeight - 40; y > 120; y -= 40)
        for (let x = 40; x < innerWidth / 2; x += 40) {
          const el = document.elementFromPoint(x, y);
          const inert = '.account-menu-root, aside, header, button, a, input, textarea, select, label, [role], [tabindex], [data-tarvo-drag-region]';
          if (el && !el.closest(inert))
            return { x, y };
        }
      return null;`);
      assert.ok(spot, "an inert spot in the content");
      const win = await windowInfo(display, wid);
      await xdotool(display, "mousemove", "--sync", win.x + spot.x, win.y + spot.y);
      await xdotool(display, "click", 1);
      await waitFor(async () => (await pressesSeen()) >= 1, { what: "the page to see the press in the content" });
      // Events arrive in order: had the drag press reached the page, it would have counted first.
      assert.equal(await pressesSeen(), 1, "the drag press reached the page");
      await waitFor(async () => !(await accountOpen()), { what: "the account menu to close" });
    },
  );

  test("close ends the program", T, async () => {
    await openMenu();
    const close = await app.session.findElement('.titlebar-controls-drawer button[aria-label="Закрыть"]');
    // The window goes away under the driver while it still answers the click.
    await close.click().catch(() => undefined);
    await waitFor(
      async () => {
        try {
          await xdotool(display, "getwindowname", wid);
          return false;
        } catch {
          return true;
        }
      },
      { what: "the window to go away" },
    );
    // A crash takes the window away as well: only a clean end exits with 0.
    await waitFor(() => existsSync(exitFile), { what: "the program to end" });
    assert.equal(readFileSync(exitFile, "utf8").trim(), "0");
  });
});
