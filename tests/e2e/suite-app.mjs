// One display and one running program shared by the tests of a suite: started before the first
// test, stopped after the last, the program before its display.

import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";

import { exitCodeWrapper, launchApp, programPath, startDisplay } from "./harness.mjs";

// `onStart` gets { display, app, wid, backend } once all are up; `wid`, the window's id, only under a
// window manager; `backend`, the test backend on the one address the web UI talks to, admitting only the
// window's origin, only when asked for (it starts first and stops last, so the page never sees it missing);
// `exitFile`, where the program's exit code is written once it ends, only with `keepExitCode`.
export function appForSuite(
  { windowManager = false, backend: withBackend = false, keepExitCode = false } = {},
  onStart,
) {
  let backend;
  let display;
  let app;
  let work;
  before(async () => {
    if (withBackend) {
      const { startTestBackend, WINDOW_ORIGIN } = await import("../web-e2e/harness.mjs");
      // Only the window's own origin is admitted, as a real backend may do: a page that sent another
      // origin would fail here rather than in the field.
      backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
    }
    display = await startDisplay({ windowManager });
    let kept = {};
    if (keepExitCode) {
      work = mkdtempSync(path.join(os.tmpdir(), "tarvo-exit-code-"));
      kept = exitCodeWrapper(work, programPath());
    }
    app = await launchApp(display, kept.wrapper ? { binary: kept.wrapper } : {});
    const wid = windowManager ? await app.windowId() : undefined;
    onStart({ display, app, wid, backend, exitFile: kept.exitFile });
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });
}
