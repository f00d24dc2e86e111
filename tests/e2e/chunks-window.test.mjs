// The web UI's chunks in the real window: the first screen is drawn from the static markup, painted
// before the page's script starts, and taken over by it; every chunk of the build comes from the
// program's asset store, those of the screens after sign-in included, and what only a browser loads
// is not in the program.

import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { signIn, signInScreen } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { DIST_DIR, seededUser } from "../web-e2e/harness.mjs";

const chunks = readdirSync(path.join(DIST_DIR, "assets")).filter((name) => name.endsWith(".js"));
const browserOnly = readdirSync(path.join(DIST_DIR, "browser-only"));

describe("the web UI's chunks in the window", { timeout: 240_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("the sign-in card on show is the static one, taken over by the page's script", async () => {
    await signInScreen(app);
    const page = await app.session.executeSync(`
      const root = document.getElementById('root');
      return {
        cards: root.querySelectorAll('.tarvo-panel').length,
        roots: root.querySelectorAll('.app-root').length,
        // React keeps its own key on every node it manages: the static ones it took over carry it too.
        takenOver: Object.keys(root.querySelector('.tarvo-panel')).some((k) => k.startsWith('__react')),
        windowMenu: !!root.querySelector('[aria-label="Управление окном"]'),
      };`);
    assert.deepEqual(page, { cards: 1, roots: 1, takenOver: true, windowMenu: true });
  });

  test("the static card is painted before the page's script starts, which then loads from its preload", async () => {
    await signInScreen(app);
    const start = await app.session.executeSync(`
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      const script = performance.getEntriesByName('tarvo:first-script')[0];
      const entry = document.querySelector('link[rel="modulepreload"][data-tarvo-entry]');
      return {
        paintedFirst: !!paint && !!script && paint.startTime <= script.startTime,
        preloaded: entry?.getAttribute('href') ?? null,
        started: [...document.querySelectorAll('script[type="module"]')].map((s) => s.getAttribute('src')),
      };`);
    assert.deepEqual(start, {
      paintedFirst: true,
      preloaded: "/assets/index-CYPilLzm.js",
      started: ["tarvo://localhost/assets/index-CYPilLzm.js"],
    });
  });

  test("what only a browser loads is not in the program", async () => {
    assert.ok(browserOnly.length > 0, "the build has a browser-only folder");
    const loaded = await app.session.executeAsync(
      `const [names, done] = arguments;
       Promise.all(names.map((name) => import('/browser-only/' + name).then(() => 'loaded', () => 'refused'))).then(done);`,
      [browserOnly],
      60_000,
    );
    assert.deepEqual(
      loaded,
      browserOnly.map(() => "refused"),
    );
  });

  test("every chunk of the build loads from the asset store", { timeout: 180_000 }, async () => {
    assert.ok(chunks.length > 3, `the build has its screens as chunks: ${chunks.join(", ")}`);
    const loaded = await app.session.executeAsync(
      `const [names, done] = arguments;
       Promise.all(names.map((name) => import('/assets/' + name).then(() => [name, location.origin], (e) => [name, String(e)])))
         .then(done);`,
      [chunks],
      120_000,
    );
    assert.deepEqual(
      loaded,
      chunks.map((name) => [name, "tarvo://localhost"]),
    );

    // The hub, a chunk of its own, opens after sign-in as before.
    await signIn(app, seededUser("alice"));
    await waitFor(
      () => app.session.executeSync(`return document.querySelector('.hub .hub-username')?.textContent ?? null;`),
      { what: "the hub after sign-in", timeoutMs: 60_000 },
    );
  });
});
