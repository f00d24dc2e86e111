// One display and one running program shared by the tests of a suite: started before the first
// test, stopped after the last, the program before its display.

import { after, before } from "node:test";

import { launchApp, startDisplay } from "./harness.mjs";

// `onStart` gets { display, app, wid, backend } once all are up; `wid`, the window's id, only under a
// window manager; `backend`, the test backend on the one address the web UI talks to, admitting only the
// window's origin, only when asked for (it starts first and stops last, so the page never sees it missing).
export function appForSuite({ windowManager = false, backend: withBackend = false } = {}, onStart) {
  let backend;
  let display;
  let app;
  before(async () => {
    if (withBackend) {
      const { startTestBackend, WINDOW_ORIGIN } = await import("../web-e2e/harness.mjs");
      // Only the window's own origin is admitted, as a real backend may do: a page that sent another
      // origin would fail here rather than in the field.
      backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
    }
    display = await startDisplay({ windowManager });
    app = await launchApp(display);
    const wid = windowManager ? await app.windowId() : undefined;
    onStart({ display, app, wid, backend });
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
  });
}
