// A right click in the real window. The engine's own menu (Back, Reload, ...) would let a user
// reload or leave the program's page, so the window shows no menu, except the editing items in a
// text field and on selected text. The menu is a window of its own on the display, so the test
// counts the program's visible windows after each click; which items a menu holds is decided by a
// pure function with unit tests of its own.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { movePointer, sleep, waitFor, windowInfo, xdotool } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";

const T = { timeout: 90_000 };
// How long a menu is given to appear before its absence counts: far above what showing one takes.
const MENU_SHOWS_MS = 3_000;

describe("the context menu in the window", { timeout: 300_000 }, () => {
  let display;
  let app;
  appForSuite({}, (started) => ({ display, app } = started));

  // The program's mapped top-level windows (GTK names their class after the program): the main window,
  // and the menu while one is open.
  const visibleWindows = async () => {
    const out = await xdotool(display, "search", "--onlyvisible", "--class", "^Tarvo-automation$").catch(() => "");
    return out.split(/\s+/).filter(Boolean);
  };

  // Right-clicks the middle of the element `css`, or of the page's selection when `css` is null (screen
  // coordinates from the main window's place).
  const rightClick = async (css) => {
    const rect = css
      ? await (await app.session.findElement(css)).rect()
      : await app.session.executeSync(
          `const r = getSelection().getRangeAt(0).getBoundingClientRect();
           return { x: r.x, y: r.y, width: r.width, height: r.height };`,
        );
    const [main] = await visibleWindows();
    const win = await windowInfo(display, main);
    await movePointer(
      display,
      win.x + Math.round(rect.x + rect.width / 2),
      win.y + Math.round(rect.y + rect.height / 2),
    );
    await xdotool(display, "click", 3);
  };

  const menuShown = async () => (await visibleWindows()).length > 1;
  const closeMenu = async () => {
    await xdotool(display, "key", "Escape");
    await waitFor(async () => !(await menuShown()), { what: "the menu to close" });
  };

  test("the page itself shows no menu", T, async () => {
    await waitFor(async () => (await visibleWindows()).length === 1, { what: "the main window alone" });
    await rightClick("h1");
    await sleep(MENU_SHOWS_MS);
    assert.equal(await menuShown(), false, "no menu over the page");
  });

  test("a text field shows the editing menu", T, async () => {
    await rightClick("input");
    await waitFor(menuShown, { what: "the editing menu" });
    await closeMenu();
  });

  test("selected text shows the editing menu, and the same place without a selection none", T, async () => {
    await app.session.executeSync(
      `document.activeElement?.blur(); getSelection().selectAllChildren(document.querySelector('h1'));`,
    );
    await rightClick(null);
    await waitFor(menuShown, { what: "the menu on the selection" });
    await closeMenu();
    await app.session.executeSync(`getSelection().removeAllRanges();`);
    await rightClick("h1");
    await sleep(MENU_SHOWS_MS);
    assert.equal(await menuShown(), false);
  });
});
