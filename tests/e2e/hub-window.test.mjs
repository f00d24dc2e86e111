// The home hub in the real window: after signing in it greets the user by name, and its pages are reached
// from the sidebar and left again.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { decodePng } from "./png-pixels.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

// A small opaque picture, enough to make an avatar an image.
const PICTURE = `data:image/png;base64,${encodePng(2, 2, () => [200, 60, 60]).toString("base64")}`;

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

  test("the feed toolbar's selects have the toolbar's look and the search field's height", async () => {
    await (await navButton("Лента")).click();
    await waitFor(async () => (await text(".hub-toolbar-title")) === "Лента", { what: "the feed page" });
    const controls = await app.session.executeSync(`
      return [...document.querySelectorAll('.hub-toolbar .hub-select, .hub-toolbar .hub-search-input')].map((c) => {
        const style = getComputedStyle(c);
        return { height: c.getBoundingClientRect().height, appearance: style.webkitAppearance || style.appearance };
      });`);
    assert.deepEqual(
      controls.map((c) => c.height),
      [36, 36, 36],
    );
    assert.deepEqual(
      controls.slice(0, 2).map((c) => c.appearance),
      ["none", "none"],
    );
  });

  test("the edit dialog's link placeholder is drawn in the muted hint colour, not like a typed value", async () => {
    await (await navButton("Панель")).click();
    await waitFor(async () => (await text(".hub-toolbar-title")) === "Профиль", { what: "the profile page" });
    await (await app.session.findElementByXPath('//button[normalize-space()="Изменить профиль"]')).click();
    const field = await waitFor(() => app.session.findElement("#hub-banner-url").catch(() => null), {
      what: "the edit dialog",
    });
    // The brightest pixel inside the field's padding box: the text's own colour where the glyphs are solid.
    const brightestInField = async () => {
      const box = await app.session.executeSync(
        `
        const r = arguments[0].getBoundingClientRect();
        return { x: Math.ceil(r.left) + 4, y: Math.ceil(r.top) + 4, w: Math.floor(r.width) - 8, h: Math.floor(r.height) - 8 };`,
        [field],
      );
      const shot = decodePng(await app.session.screenshot());
      let best = [0, 0, 0];
      for (let y = box.y; y < box.y + box.h; y++) {
        for (let x = box.x; x < box.x + box.w; x++) {
          const pixel = shot.at(x, y);
          if (pixel[0] + pixel[1] + pixel[2] > best[0] + best[1] + best[2]) best = pixel;
        }
      }
      return best;
    };
    const placeholder = await brightestInField();
    await field.sendKeys("https://example.test/banner.png");
    const typed = await brightestInField();

    const hint = [148, 163, 184]; // the hub's subtle text, as on the counter under the biography
    // Solid glyph pixels carry the colour itself; the reset's own grey (156, 163, 175) is another colour.
    for (let i = 0; i < 3; i++) assert.ok(Math.abs(placeholder[i] - hint[i]) <= 3, `placeholder ${placeholder}`);
    assert.ok(typed[0] > 230 && typed[1] > 230, `typed text ${typed}`);
    await (await app.session.findElementByXPath('//button[normalize-space()="Отмена"]')).click();
    await waitFor(async () => (await app.session.findElements("#hub-banner-url")).length === 0, {
      what: "the dialog closed",
    });
  });

  test("the sidebar's profile block keeps its place when the avatar turns from initials into a picture", async () => {
    const place = () =>
      app.session.executeSync(`
        const block = document.querySelector('.hub-sidebar .hub-profile');
        const avatar = block && block.querySelector('.hub-profile-avatar');
        const name = block && block.querySelector('.hub-username');
        if (!avatar || !name) return null;
        const top = block.getBoundingClientRect().top;
        return {
          picture: avatar.tagName === 'IMG',
          avatarTop: avatar.getBoundingClientRect().top - top,
          nameTop: name.getBoundingClientRect().top - top,
          height: block.getBoundingClientRect().height,
        };`);
    const withInitials = await waitFor(place, { what: "the sidebar's profile block" });
    assert.equal(withInitials.picture, false);

    // The picture arrives as the hub reloads the profile when it is opened again.
    const { token } = await loginReply(seededUser("alice"));
    const patched = await fetch(`${BACKEND_URL}/api/account/profile`, {
      method: "PATCH",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ avatar_url: PICTURE }),
    });
    assert.equal(patched.status, 200);
    const server = await waitFor(
      () => app.session.findElement('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]').catch(() => null),
      { what: "the server rail" },
    );
    await server.click();
    await waitFor(async () => !(await place()), { what: "the server view" });
    await (await app.session.findElement('button[aria-label="На главную"]')).click();
    const withPicture = await waitFor(async () => ((await place())?.picture ? place() : null), {
      what: "the sidebar avatar as a picture",
    });
    assert.deepEqual({ ...withPicture, picture: false }, withInitials);
  });
});
