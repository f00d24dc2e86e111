// The home hub in the real window: after signing in it greets the user by name, and its pages are reached
// from the sidebar and left again.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

describe("the home hub in the window", { timeout: 180_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  const text = (css) =>
    app.session.executeSync(`return document.querySelector(arguments[0])?.textContent ?? null;`, [css]);
  // A real click on the sidebar button whose text holds the label.
  const navButton = (label) =>
    waitFor(
      async () => {
        for (const button of await app.session.findElements(".hub-sidebar .hub-nav-btn")) {
          if ((await button.text()).includes(label)) return button;
        }
        return null;
      },
      { what: `the "${label}" button` },
    );
  const marked = () =>
    app.session.executeSync(
      `return [...document.querySelectorAll('.hub-nav-btn--active, .hub-username--active')].map((e) => e.textContent);`,
    );

  test('greets the signed-in user, opens "Настройки" and comes back', { timeout: 120_000 }, async () => {
    await signIn(app, seededUser("alice"));

    await waitFor(async () => (await text(".hub .hub-username")) === "Алиса", {
      what: "the hub with alice's name",
      timeoutMs: 20_000,
    });
    assert.match(await text(".hub-greeting"), /^(Доброе утро|Добрый день|Добрый вечер),$/);
    assert.deepEqual(await marked(), ["Алиса", "Панель"]);
    assert.equal(await text(".hub-toolbar-title"), "Профиль");

    await (await navButton("Настройки")).click();
    await waitFor(async () => (await text(".hub-section-title")) === "Параметры приложения", {
      what: "the settings page",
    });
    assert.equal(await text(".hub-toolbar-title"), "Настройки");
    assert.deepEqual(await marked(), ["⚙Настройки"]);
    const switches = await app.session.executeSync(
      `return [...document.querySelectorAll('[role="switch"]')].map((s) => s.getAttribute('aria-checked'));`,
    );
    assert.deepEqual(switches, ["true", "true", "true", "true", "true", "true"]);

    await (await navButton("Панель")).click();
    await waitFor(async () => (await text(".hub-toolbar-title")) === "Профиль", { what: "the profile page again" });
    assert.deepEqual(await marked(), ["Алиса", "Панель"]);
  });
});
