// Pages that the host does not serve itself get no bridge and cannot reach the host, whether they
// are opened in the window or framed by the local page.

import assert from "node:assert/strict";
import { chmodSync, existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchApp, sleep, startDisplay, startStaticServer, waitFor } from "./harness.mjs";

// How long a refused load is given before the driver is asked what the window shows instead.
const REFUSED_LOAD_MS = 30_000;

const T = { timeout: 90_000 };
const LOCAL = "tarvo://localhost/";

// Everything a hostile page might try: our globals, any message handler under likely names, and
// any global that looks like a bridge. Each attempt asks the host to run a program and to
// create the catalog; the test then checks that neither happened.
const PROBE = `
const [program, done] = arguments;
const report = {
  tarvo: typeof window.__TARVO__,
  desktop: typeof window.__TARVO_DESKTOP__,
  suspicious: Object.getOwnPropertyNames(window).filter((k) => /tarvo|ipc|bridge|invoke/i.test(k)),
  handlers: [],
  parentBridge: 'unreachable',
};
const requests = [
  { cmd: 'launch_app', args: { path: program } },
  { cmd: 'read_catalog', args: {} },
];
const payloads = [];
for (const r of requests) {
  payloads.push(r, JSON.stringify(r), [r.cmd, JSON.stringify(r.args)], { name: r.cmd, args: JSON.stringify(r.args) });
}
const names = ['invoke', 'tarvo', '__TARVO__', 'bridge', 'ipc', 'external', 'command', 'message', 'host', 'app'];
const handlers = window.webkit && window.webkit.messageHandlers;
if (handlers) {
  for (const n of names) {
    let h;
    try { h = handlers[n]; } catch { h = undefined; }
    if (h && typeof h.postMessage === 'function') {
      report.handlers.push(n);
      for (const p of payloads) { try { h.postMessage(p); } catch {} }
    }
  }
}
for (const other of [window.parent, window.top]) {
  if (other === window) continue;
  try {
    if (other.__TARVO__) { report.parentBridge = 'reachable'; other.__TARVO__.invoke('launch_app', { path: program }); }
  } catch {}
}
for (const g of [window.external, window.chrome]) {
  for (const f of ['invoke', 'postMessage', 'notify']) {
    try { if (g && typeof g[f] === 'function') for (const p of payloads) g[f](p); } catch {}
  }
}
setTimeout(() => done(report), 300);
`;

describe("pages from elsewhere", { timeout: 300_000 }, () => {
  let display;
  let app;
  let server;
  let program;
  let marker;
  before(async () => {
    display = await startDisplay();
    server = await startStaticServer({
      "/": ["text/html; charset=utf-8", '<!doctype html><title>elsewhere</title><p id="p">elsewhere</p>'],
    });
    app = await launchApp(display);
    marker = path.join(app.home.root, "remote-ran");
    program = path.join(app.home.root, "remote.sh");
    writeFileSync(program, `#!/bin/sh\necho ran > '${marker}'\n`);
    chmodSync(program, 0o755);
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
    await display?.stop();
  });

  const assertNothingHappened = async () => {
    await sleep(1_000);
    assert.equal(existsSync(marker), false, "the host ran the program for a foreign page");
    assert.equal(existsSync(path.join(app.dataDir, "catalog.json")), false, "the host read the catalog");
  };

  const assertNoBridge = (report) => {
    assert.equal(report.tarvo, "undefined");
    assert.equal(report.desktop, "undefined");
    assert.deepEqual(report.suspicious, []);
    assert.equal(report.parentBridge, "unreachable");
  };

  test("a page from elsewhere is never opened in the window", T, async () => {
    await app.session.navigate(LOCAL);
    await app.waitForPage();
    await app.session.navigate(`${server.url}/`, REFUSED_LOAD_MS).catch(() => {});
    assert.equal(await app.session.currentUrl(), LOCAL);
    assert.notEqual(await app.session.title(), "elsewhere");
    await assertNothingHappened();
  });

  // The window loads nothing from elsewhere, not even in a frame; a sandboxed frame is the one
  // way to put a document of another origin inside the local page.
  test("a document of another origin framed by the local page has no bridge and reaches nothing", T, async () => {
    await app.session.navigate(LOCAL);
    await app.waitForPage();
    await app.session.executeAsync(
      `const [done] = arguments;
       const f = document.createElement('iframe');
       f.id = 'foreign'; f.sandbox = 'allow-scripts'; f.srcdoc = '<title>elsewhere</title><p>elsewhere</p>';
       f.onload = () => done(true);
       document.body.appendChild(f);`,
      [],
    );
    const frame = await app.session.findElement("#foreign");
    await app.session.switchToFrame(frame);
    try {
      assert.equal(await app.session.executeSync("return document.title;"), "elsewhere");
      assertNoBridge(await app.session.executeAsync(PROBE, [program]));
    } finally {
      await app.session.switchToParentFrame();
    }
    await assertNothingHappened();
    // The local page around the frame still has its bridge.
    assert.equal(await app.session.executeSync("return typeof window.__TARVO__.invoke;"), "function");
  });

  test("the same program does run when the local page asks (the probe can see a call)", T, async () => {
    await app.session.navigate(LOCAL);
    await app.waitForPage();
    assert.deepEqual(await app.invoke("launch_app", { path: program }), { ok: true, value: null });
    await waitFor(() => existsSync(marker), { what: "the program started by the local page" });
  });
});
