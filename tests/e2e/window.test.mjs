// The window itself: its page from the asset store, its frame and its size.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { runTool, waitFor, windowInfo, xdotool } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";

const T = { timeout: 60_000 };

async function xprop(display, windowId, ...atoms) {
  const { stdout } = await runTool("xprop", ["-id", String(windowId), ...atoms], {
    env: { ...process.env, DISPLAY: display.display },
  });
  return stdout;
}

describe("the window under a window manager", { timeout: 240_000 }, () => {
  let display;
  let app;
  let wid;
  appForSuite({ windowManager: true }, (started) => ({ display, app, wid } = started));

  test("shows the page from the asset store", T, async () => {
    const url = await app.session.currentUrl();
    assert.match(url, /^tarvo:\/\/localhost\//);
    assert.equal(await app.session.title(), "Tarvo");
    const page = await app.session.executeSync(`return {
      root: !!document.getElementById('root'),
      mounted: (document.getElementById('root')?.childElementCount ?? 0) > 0,
      desktop: window.__TARVO_DESKTOP__ === true,
      secure: window.isSecureContext,
    };`);
    assert.deepEqual(page, { root: true, mounted: true, desktop: true, secure: true });
    // The program's window title comes from the configuration.
    assert.equal(await xdotool(display, "getwindowname", wid), "Tarvo");
  });

  test("has no frame of the window manager and opens at 1280x800", T, async () => {
    const info = await windowInfo(display, wid);
    assert.equal(info.width, 1280);
    assert.equal(info.height, 800);
    const props = await xprop(display, wid, "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS");
    // The manager draws no border or caption around an undecorated window.
    assert.match(props, /_NET_FRAME_EXTENTS\(CARDINAL\) = 0, 0, 0, 0/);
    const rect = await app.session.windowRect();
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 800);
  });

  test("cannot be made smaller than 900x600", T, async () => {
    const hints = await xprop(display, wid, "WM_NORMAL_HINTS");
    assert.match(hints, /minimum size: 900 by 600/);
    for (const [w, h] of [
      [400, 300],
      [899, 599],
      [1000, 500],
    ]) {
      await xdotool(display, "windowsize", wid, w, h);
      await waitFor(
        async () => {
          const i = await windowInfo(display, wid);
          return i.width === Math.max(w, 900) && i.height === Math.max(h, 600);
        },
        { what: `the window to settle after asking for ${w}x${h}` },
      );
    }
    await xdotool(display, "windowsize", wid, 1280, 800);
    await waitFor(async () => (await windowInfo(display, wid)).width === 1280, { what: "the window back at 1280" });
  });
});
