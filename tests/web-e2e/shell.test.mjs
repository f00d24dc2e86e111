// The application frame in the production build, in Chromium, against the local test backend.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { BACKEND_URL, loginReply, readStorage, seededUser, signIn, startAllForSuite } from "./harness.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";
import { waitFor } from "../e2e/harness.mjs";

const profileRequests = (env) =>
  env.backend.log().requests.filter((r) => r.method === "GET" && r.path === "/api/account/profile");

const crumbs = (page) => page.locator(".titlebar-breadcrumbs-item").allTextContents();

/** Waits for the home screen of a signed-in user. */
async function home(page) {
  await page.locator(".app-main .hub").waitFor();
  await page.locator(".side-servers-list .side-server-btn:not(.side-server-btn--add)").first().waitFor();
}

/** The backend's profile record of a seeded user, fetched past the UI. */
async function profileOf(user) {
  const { token } = await loginReply(user);
  const reply = await fetch(`${BACKEND_URL}/api/account/profile`, { headers: { Authorization: `Bearer ${token}` } });
  return reply.json();
}

const storedUser = async (page) => {
  const stored = await readStorage(page);
  return JSON.parse(stored.session.tarvo_user ?? stored.local.tarvo_user ?? "null");
};

/** Holds the page's profile requests until release(); from then on they pass as usual. */
function holdProfileRequests(page) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const pattern = "**/api/account/profile";
  const handler = async (route) => {
    if (route.request().method() !== "OPTIONS") await released;
    await route.fallback();
  };
  const installed = page.route(pattern, handler);
  return {
    async release() {
      await installed;
      release();
      await page.unroute(pattern, handler);
    },
  };
}

describe("application frame in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");
  const bob = seededUser("bob");

  it("restores a remembered session after a reload", async () => {
    const page = await env.newPage();
    assert.deepEqual(await crumbs(page), ["Вход"]);
    await signIn(page, alice, { remember: true });
    await home(page);
    assert.deepEqual(await crumbs(page), ["Главная", "›Профиль"]);

    env.backend.clearLog();
    // Hold the validation back until the loading screen has been seen, however long the reload takes.
    const held = holdProfileRequests(page);
    await page.reload();
    await page.getByText("Загрузка…").waitFor();
    assert.deepEqual(await crumbs(page), ["Вход"]);
    await held.release();
    await home(page);
    assert.equal(await page.locator(".account-display-name").textContent(), "Алиса");
    const stored = await readStorage(page);
    assert.ok(stored.local.tarvo_token);
    assert.equal(JSON.parse(stored.local.tarvo_user).bio, alice.bio);
    assert.ok(profileRequests(env).length >= 2, "validation, then refresh");
    assert.deepEqual(
      page.blockedRequests.filter((u) => !u.startsWith("https://fonts.")),
      [],
    );
  });

  it("a reload while the backend rejects the token ends at the sign-in screen with the flag kept", async () => {
    const page = await env.newPage();
    await signIn(page, alice, { remember: true });
    await home(page);
    env.backend.override({
      method: "GET",
      path: "/api/account/profile",
      status: 401,
      body: '{"error":"Unauthorized"}',
      sticky: true,
    });
    await page.reload();
    await page.locator("button.tarvo-btn-primary", { hasText: "Войти" }).waitFor();
    const stored = await readStorage(page);
    assert.equal(stored.local.tarvo_token, null);
    assert.equal(stored.local.tarvo_user, null);
    assert.equal(stored.local.tarvo_remember_me, "true");
  });

  it("a reload while the backend cannot be reached keeps the session and confirms it once the backend is back", async () => {
    const page = await env.newPage();
    await signIn(page, alice, { remember: true });
    await home(page);
    await page.locator(".account-display-name", { hasText: "Алиса" }).waitFor();

    env.backend.refuse(true);
    env.backend.clearLog();
    await page.reload();
    // The signed-in frame from the stored user; the server list cannot load, so only the hub shows.
    await page.locator(".app-main .hub").waitFor();
    assert.equal(await page.locator(".account-display-name").textContent(), "Алиса");
    assert.deepEqual(await crumbs(page), ["Главная", "›Профиль"]);
    assert.equal(await page.locator("button.tarvo-btn-primary", { hasText: "Войти" }).count(), 0);
    const stored = await readStorage(page);
    assert.ok(stored.local.tarvo_token);
    assert.equal(JSON.parse(stored.local.tarvo_user).login, "alice");

    assert.equal(await page.locator(".hub-panel-error").count(), 1, "the hub's profile load failed");

    // Back, with a display name changed meanwhile: the next attempt confirms the session and merges it.
    env.backend.refuse(false);
    const renamed = { ...(await profileOf(alice)), display_name: "Алиса Н." };
    env.backend.clearLog();
    env.backend.override({
      method: "GET",
      path: "/api/account/profile",
      status: 200,
      body: JSON.stringify(renamed),
      sticky: true,
    });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await page.locator(".account-display-name", { hasText: "Алиса Н." }).waitFor();
    assert.equal((await storedUser(page)).display_name, "Алиса Н.");
    // The server list and the hub's profile, which failed at the start, load again.
    await home(page);
    await page.locator(".hub-panel-error").waitFor({ state: "detached" });
    assert.notEqual(await page.locator(".hub-stat-tile-value").first().textContent(), "…");
    assert.equal(env.backend.log().requests.filter((r) => r.method === "GET" && r.path === "/api/groups").length, 1);
    assert.equal(profileRequests(env).length, 2, "the session's check, then the hub's profile");
    env.backend.clearOverrides();
  });

  it("a session kept through an outage ends when the backend, reached again, refuses the token", async () => {
    const page = await env.newPage();
    await signIn(page, alice, { remember: true });
    await home(page);

    env.backend.override({
      method: "GET",
      path: "/api/account/profile",
      status: 503,
      body: '{"error":"Service unavailable"}',
      sticky: true,
    });
    await page.reload();
    await page.locator(".app-main .hub").waitFor();
    assert.ok((await readStorage(page)).local.tarvo_token);

    // The retry comes by itself after a pause; no event from the test this time.
    env.backend.clearOverrides();
    env.backend.override({
      method: "GET",
      path: "/api/account/profile",
      status: 401,
      body: '{"error":"Unauthorized"}',
      sticky: true,
    });
    await page.locator("button.tarvo-btn-primary", { hasText: "Войти" }).waitFor({ timeout: 60_000 });
    const stored = await readStorage(page);
    assert.equal(stored.local.tarvo_token, null);
    assert.equal(stored.local.tarvo_user, null);
    assert.equal(stored.local.tarvo_remember_me, "true");
  });

  it("signs out from the title bar without a request, then signs in as someone else", async () => {
    const page = await env.newPage();
    await signIn(page, alice);
    await home(page);
    await page.getByRole("button", { name: "Design" }).click();
    await page.getByText("Select a channel").waitFor();
    // The server's channel list is answered before the log is cleared: its request is not the sign-out's.
    await page.getByText("ideas", { exact: true }).waitFor();

    env.backend.clearLog();
    await page.locator(".titlebar-logout-btn").click();
    await page.locator("button.tarvo-btn-primary", { hasText: "Войти" }).waitFor();
    assert.deepEqual(env.backend.log().requests, []);
    assert.deepEqual(await crumbs(page), ["Вход"]);
    assert.equal(await page.locator(".sidebar-rail").count(), 0);
    const stored = await readStorage(page);
    assert.equal(stored.session.tarvo_token ?? stored.local.tarvo_token, null);

    await signIn(page, bob);
    await home(page);
    assert.equal(await page.locator(".account-display-name").textContent(), "Bob");
    // The next sign-in starts at home, not at the server chosen before.
    assert.deepEqual(await crumbs(page), ["Главная", "›Профиль"]);
  });

  it("the rail lists the servers and a choice moves the marks and the path", async () => {
    const page = await env.newPage();
    await signIn(page, alice);
    await home(page);

    const buttons = page.locator(".side-servers-list .side-server-btn");
    assert.deepEqual(await buttons.evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), [
      "Tarvo HQ",
      "Design",
      "Игры",
      "Добавить сервер",
    ]);
    // Shown once its copy is drawn.
    await page.locator('[aria-label="Tarvo HQ"] img.side-server-img').waitFor();
    assert.equal(await page.locator('[aria-label="Tarvo HQ"] img.side-server-img').count(), 1);
    const letter = page.locator('[aria-label="Игры"] .side-server-letter');
    assert.equal(await letter.textContent(), "И");
    // Hue (3 * 47) mod 360 = 141.
    assert.equal(await letter.evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(53, 141, 84)");
    assert.equal(await page.getByRole("button", { name: "Добавить сервер" }).isDisabled(), true);
    assert.match(await page.locator(".side-account-trigger").getAttribute("class"), /side-account-trigger--active/);

    await page.getByRole("button", { name: "Игры" }).click();
    await page.getByText("Select a channel").waitFor();
    assert.deepEqual(await crumbs(page), ["Главная", "›Игры"]);
    assert.equal(await page.getByRole("button", { name: "Игры" }).getAttribute("aria-current"), "true");
    assert.doesNotMatch(await page.locator(".side-account-trigger").getAttribute("class"), /--active/);

    await page.locator(".titlebar-breadcrumb-segment", { hasText: "Главная" }).click();
    await page.locator(".app-main .hub").waitFor();
    assert.deepEqual(await crumbs(page), ["Главная", "›Профиль"]);
  });

  it("beside a long server name the first crumb keeps its whole word and the name takes the ellipsis", async () => {
    const name = "Очень длинное имя сервера, которое никак не помещается в строку заголовка окна";
    const { token } = await loginReply(alice);
    const made = await fetch(`${BACKEND_URL}/api/groups`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name }),
    });
    assert.ok(made.ok);
    const page = await env.newPage();
    await page.setViewportSize({ width: 900, height: 600 });
    await signIn(page, alice);
    await home(page);
    await page.getByRole("button", { name, exact: true }).click();
    await page.getByText("Select a channel").waitFor();

    const segments = await page
      .locator(".titlebar-breadcrumb-segment")
      .evaluateAll((els) => els.map((e) => ({ text: e.textContent, clipped: e.scrollWidth > e.clientWidth })));
    assert.deepEqual(segments, [
      { text: "Главная", clipped: false },
      { text: name, clipped: true },
    ]);
  });

  it("the open server's button is marked over its letter or picture, and a picture answered 404 shows the letter", async () => {
    // A server whose picture address answers 404.
    const { token } = await loginReply(alice);
    const made = await fetch(`${BACKEND_URL}/api/groups`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name: "Без картинки", icon_url: `${BACKEND_URL}/no-such-picture.png` }),
    });
    assert.ok(made.ok);
    const page = await env.newPage();
    await signIn(page, alice);
    await home(page);
    const broken = page.getByRole("button", { name: "Без картинки" });
    await broken.waitFor();
    // The seed's picture is read and drawn after the missing one was asked for: once it shows, the
    // missing one has had its answer.
    await page.locator('[aria-label="Tarvo HQ"] img.side-server-img').waitFor();
    await broken.locator(".side-server-letter", { hasText: "Б" }).waitFor();
    assert.equal(await broken.locator("img").count(), 0);
    assert.equal(await page.locator('[aria-label="Tarvo HQ"] img.side-server-img').count(), 1);

    const games = page.getByRole("button", { name: "Игры" });
    const mark = (button) =>
      button.evaluate((e) => getComputedStyle(e).outlineStyle + " " + getComputedStyle(e).outlineWidth);
    const unmarked = (button) => button.evaluate((e) => getComputedStyle(e).outlineStyle);
    assert.equal(await unmarked(games), "none");
    await games.click();
    await page.getByText("Select a channel").waitFor();
    assert.equal(await mark(games), "solid 2px");
  });

  it("a server icon of 20000 x 20000 pixels shows the server's letter, as a link and as a data URL", async () => {
    const { token } = await loginReply(alice);
    const huge = `${BACKEND_URL}/static/banners/blank-20000x20000.png`;
    const bytes = Buffer.from(await (await fetch(huge)).arrayBuffer());
    for (const [name, icon_url] of [
      ["Огромная ссылка", huge],
      ["Огромные данные", `data:image/png;base64,${bytes.toString("base64")}`],
    ]) {
      const made = await fetch(`${BACKEND_URL}/api/groups`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ name, icon_url }),
      });
      assert.ok(made.ok);
    }
    const page = await env.newPage();
    await signIn(page, alice);
    await home(page);
    for (const name of ["Огромная ссылка", "Огромные данные"]) {
      const button = page.getByRole("button", { name });
      await button.locator(".side-server-letter", { hasText: "О" }).waitFor();
      assert.equal(await button.locator("img").count(), 0);
    }
    await page.locator('[aria-label="Tarvo HQ"] img.side-server-img').waitFor();
  });

  it("a status change reaches the backend, and a failed one rolls back on screen and in storage", async () => {
    const page = await env.newPage();
    await signIn(page, alice);
    await home(page);
    const dot = page.locator(".account-trigger .user-status-dot");

    await page.getByRole("button", { name: "Аккаунт" }).click();
    await page.getByRole("menuitemradio", { name: "Не беспокоить" }).click();
    await page.waitForFunction(() => document.querySelector(".account-trigger .user-status-dot--dnd"));
    // The dot changes as the change leaves the page: on a busy machine the request may reach the log after it.
    const patches = () => env.backend.log().requests.filter((r) => r.method === "PATCH");
    await waitFor(() => patches().length > 0, { what: "the status change to reach the backend", timeoutMs: 30_000 });
    const patch = patches();
    assert.deepEqual(
      patch.map((r) => r.body),
      [{ status: "dnd" }],
    );
    assert.equal((await storedUser(page)).status, "dnd");

    env.backend.override({
      method: "PATCH",
      path: "/api/account/profile",
      status: 500,
      body: '{"error":"Internal server error"}',
    });
    // The change is held on its way out until the page has shown it, then goes on to meet the failure.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(`${BACKEND_URL}/api/account/profile`, async (route) => {
      if (route.request().method() === "PATCH") await held;
      await route.fallback();
    });
    await page.getByRole("menuitemradio", { name: "Невидимый" }).click();
    await page.waitForFunction(() => document.querySelector(".account-trigger .user-status-dot--invisible"));
    release();
    await page.waitForFunction(() => document.querySelector(".account-trigger .user-status-dot--dnd"));
    assert.equal((await storedUser(page)).status, "dnd");
    assert.equal(await page.getByRole("menuitemradio", { checked: true }).textContent(), "Не беспокоить");
    assert.equal(await page.getByText(`Версия ${PROGRAM_VERSION}`).count(), 1);
  });

  it("the page never scrolls and the content area drops its frame only around the hub", async () => {
    const page = await env.newPage();
    await page.setViewportSize({ width: 900, height: 600 });
    await signIn(page, alice);
    await home(page);

    const pageScroll = () =>
      page.evaluate(() => ({
        html: getComputedStyle(document.documentElement).overflow,
        body: getComputedStyle(document.body).overflow,
        scrolls: document.scrollingElement.scrollHeight > document.scrollingElement.clientHeight,
      }));
    assert.deepEqual(await pageScroll(), { html: "hidden", body: "hidden", scrolls: false });

    const frame = () =>
      page.locator(".app-body-content").evaluate((e) => {
        const s = getComputedStyle(e);
        return {
          border: s.borderTopWidth,
          background: s.backgroundColor,
          shadow: s.boxShadow,
          blur: s.backdropFilter,
          radius: s.borderTopLeftRadius,
        };
      });
    assert.deepEqual(await frame(), {
      border: "0px",
      background: "rgba(0, 0, 0, 0)",
      shadow: "none",
      blur: "none",
      radius: "0px",
    });

    await page.getByRole("button", { name: "Tarvo HQ" }).click();
    await page.getByText("Select a channel").waitFor();
    const framed = await frame();
    // Half a pixel, which Chromium draws as one device pixel at scale 1.
    assert.ok(parseFloat(framed.border) > 0 && parseFloat(framed.border) <= 1, framed.border);
    assert.equal(framed.radius, "8px");
    assert.equal(framed.blur, "blur(16px)");
    assert.notEqual(framed.shadow, "none");
    assert.notEqual(framed.background, "rgba(0, 0, 0, 0)");
    assert.equal((await pageScroll()).scrolls, false);

    const titlebar = await page.locator("header.titlebar").evaluate((e) => {
      const s = getComputedStyle(e);
      return { height: s.height, z: s.zIndex };
    });
    assert.deepEqual(titlebar, { height: "44px", z: "9000" });
  });
});
