// One display and one running program shared by the tests of a suite: started before the first
// test, stopped after the last, the program before its display.

import { after, before } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

// `onStart` gets { display, app, wid } once both are up; `wid`, the window's id, only under a
// window manager.
export function appForSuite({ windowManager = false } = {}, onStart) {
  let display;
  let app;
  before(async () => {
    display = await startDisplay({ windowManager });
    app = await launchApp(display);
    const wid = windowManager ? await app.windowId() : undefined;
    onStart({ display, app, wid });
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
  });
}
