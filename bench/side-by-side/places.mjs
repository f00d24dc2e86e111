// Every place measured, run after run in a turning order, on one Xvfb display with the loopback
// servers and the test backend they load from.

import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { startDisplay } from "../../tests/e2e/harness.mjs";
import { startStaticServer, startTestBackend } from "../../tests/web-e2e/harness.mjs";
import { FLOOR_PAGE, FLOOR_PROGRAM } from "./floor.mjs";
import { chromiumHome, windowHome } from "./home-pss.mjs";
import { screenReader } from "./screen.mjs";
import { bareWebKit, chromiumStartup, windowFirstScript, windowOnScreen } from "./startup.mjs";

// The start-up figures of each place, and the home-screen PSS of each run ({ win, ch }, null where a
// run failed).
export async function measurePlaces(runs) {
  const fbdir = mkdtempSync(path.join(os.tmpdir(), "tarvo-bench-fb-"));
  const display = await startDisplay({ fbdir });
  const screen = screenReader(fbdir, display.display);
  screen.grab(); // the empty screen, before anything starts
  const dist = await startStaticServer();
  const floor = await startStaticServer(FLOOR_PAGE);
  const backend = await startTestBackend();
  const f = {
    winScreen: [],
    winFloorScreen: [],
    winScript: [],
    bareScreen: [],
    bareScript: [],
    bareFloorScreen: [],
    bareFloorScript: [],
    chScreen: [],
    chScript: [],
    chFloorScreen: [],
    chFloorScript: [],
  };
  // Memory is compared run by run (the goal holds for every run), so a failed place leaves a hole.
  const home = { win: Array(runs).fill(null), ch: Array(runs).fill(null) };
  const attempt = async (what, job) => {
    try {
      return await job();
    } catch (error) {
      console.error(`${what}: ${error.message}`);
      return null;
    }
  };
  const into = (key, value) => value !== null && f[key].push(value);
  try {
    for (let i = 0; i < runs; i++) {
      // The order turns each run, so no place always goes first on a warm (or busy) machine.
      const steps = [
        async () => {
          into("winScreen", await attempt("window on screen", () => windowOnScreen(display, screen)));
          into("winScript", await attempt("window first script", () => windowFirstScript(display)));
        },
        async () =>
          into(
            "winFloorScreen",
            await attempt("window, floor page", () => windowOnScreen(display, screen, FLOOR_PROGRAM)),
          ),
        async () => {
          const r = await attempt("bare WebKit", () => bareWebKit(display, screen, dist.url));
          if (r) (f.bareScreen.push(r.onScreen), f.bareScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("bare WebKit, floor page", () => bareWebKit(display, screen, floor.url));
          if (r) (f.bareFloorScreen.push(r.onScreen), f.bareFloorScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("Chromium", () => chromiumStartup(display, screen, dist.url));
          if (r) (f.chScreen.push(r.onScreen), f.chScript.push(r.firstScript));
        },
        async () => {
          const r = await attempt("Chromium, floor page", () => chromiumStartup(display, screen, floor.url));
          if (r) (f.chFloorScreen.push(r.onScreen), f.chFloorScript.push(r.firstScript));
        },
        async () => (home.win[i] = await attempt("window home screen", () => windowHome(display))),
        async () => (home.ch[i] = await attempt("Chromium home screen", () => chromiumHome(display, dist.url))),
      ];
      for (let k = 0; k < steps.length; k++) await steps[(k + i) % steps.length]();
      process.stderr.write(".");
    }
    process.stderr.write("\n");
  } finally {
    await backend.stop();
    await floor.stop();
    await dist.stop();
    screen.close();
    await display.stop();
    rmSync(fbdir, { recursive: true, force: true });
  }
  return { f, home };
}
