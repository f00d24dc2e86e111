// The home hub in the production build, in Chromium, against the local test backend.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { seededUser, signIn, startAllForSuite } from "./harness.mjs";

/** Signs alice in and waits for the hub's sidebar with her name. */
async function openHub(env, { width = 1280, height = 800 } = {}) {
  const page = await env.newPage();
  await page.setViewportSize({ width, height });
  await signIn(page, seededUser("alice"));
  await page.locator(".hub .hub-sidebar .hub-username").waitFor();
  return page;
}

const nav = (page, name) => page.locator(".hub-sidebar .hub-nav-btn", { hasText: name });

/** Column counts of the page's card grids, in document order. */
const gridColumns = (page) =>
  page
    .locator(".hub-cards")
    .evaluateAll((grids) => grids.map((g) => getComputedStyle(g).gridTemplateColumns.split(" ").length));

/**
 * The dialog frame's markup as the hub's dialogs render it, placed where the hub places them; `bodyHeight`
 * stands for the dialog's own controls.
 */
function showDialogFrame(page, { wide = false, bodyHeight = 100 } = {}) {
  return page.evaluate(
    ({ wide, bodyHeight }) => {
      const overlay = document.createElement("div");
      overlay.className = "hub-modal-overlay";
      overlay.setAttribute("role", "presentation");
      overlay.innerHTML = `<div class="hub-modal${wide ? " hub-modal--wide" : ""}" role="dialog" aria-modal="true">
        <header class="hub-modal-head"><h2 class="hub-modal-title">Редактировать профиль</h2></header>
        <div class="hub-modal-body"><div style="height: ${bodyHeight}px"></div></div></div>`;
      document.querySelector(".hub").append(overlay);
    },
    { wide, bodyHeight },
  );
}

const dialogBox = (page) =>
  page.locator(".hub-modal").evaluate((box) => ({
    width: box.getBoundingClientRect().width,
    height: box.getBoundingClientRect().height,
    scrolls: box.scrollHeight > box.clientHeight,
  }));

describe("home hub in the browser", () => {
  const env = startAllForSuite();

  it("greets the user by name, marks the profile page and shows the friends badge once the profile loads", async () => {
    const page = await openHub(env);
    assert.match(await page.locator(".hub-greeting").textContent(), /^(Доброе утро|Добрый день|Добрый вечер),$/);
    assert.equal(await page.locator(".hub-username").textContent(), "Алиса");
    assert.deepEqual(await page.locator(".hub-nav-btn--active, .hub-username--active").allTextContents(), [
      "Алиса",
      "Панель",
    ]);
    // The seed makes alice and bob friends.
    await page.locator(".hub-nav-badge").waitFor();
    assert.equal(await page.locator(".hub-nav-badge").textContent(), "1");
    // The hub's tiles stand on the window with 2px seams: the content panel drops its own frame.
    const tiles = await page.evaluate(() => {
      const box = (css) => document.querySelector(css).getBoundingClientRect();
      return { sidebar: box(".hub-sidebar"), toolbar: box(".hub-toolbar"), scroll: box(".hub-scroll") };
    });
    assert.equal(tiles.sidebar.width, 220);
    assert.equal(Math.round(tiles.toolbar.left - tiles.sidebar.right), 2);
    assert.equal(Math.round(tiles.scroll.top - tiles.toolbar.bottom), 2);
  });

  // Viewport width → columns of the feed page's two grids and of the friends page's grid.
  for (const [width, feed, friends] of [
    [1401, 4, 4],
    [1400, 2, 4],
    [1100, 2, 2],
    [700, 1, 1],
  ]) {
    it(`at ${width}px the feed grids have ${feed} columns and the friends grid ${friends}`, async () => {
      const page = await openHub(env, { width });
      await nav(page, "Лента").click();
      await page.locator(".hub-empty", { hasText: "В ленте пока ничего нет." }).waitFor();
      assert.deepEqual(await gridColumns(page), [feed, feed]);
      await nav(page, "Друзья").click();
      await page.locator(".hub-cards--friends").waitFor();
      assert.deepEqual(await gridColumns(page), [friends]);
    });
  }

  it("a hub dialog's overlay covers the window under the title bar, whose buttons keep working", async () => {
    const page = await openHub(env);
    await showDialogFrame(page);
    const layout = await page.evaluate(() => {
      const overlay = document.querySelector(".hub-modal-overlay").getBoundingClientRect();
      const bar = document.querySelector("header.titlebar").getBoundingClientRect();
      const probes = [0.1, 0.5, 0.9].map((f) =>
        document.elementFromPoint(bar.left + bar.width * f, bar.top + bar.height / 2),
      );
      const sidebar = document.querySelector(".hub-sidebar").getBoundingClientRect();
      return {
        overlay: [overlay.left, overlay.top, overlay.width, overlay.height],
        window: [0, 0, innerWidth, innerHeight],
        titlebarOnTop: probes.every((el) => el.closest("header.titlebar") !== null),
        hubCovered:
          document.elementFromPoint(sidebar.left + 20, sidebar.top + 20).closest(".hub-modal-overlay") !== null,
      };
    });
    assert.deepEqual(layout.overlay, layout.window, "the overlay measures against the window");
    assert.equal(layout.titlebarOnTop, true);
    assert.equal(layout.hubCovered, true);

    await page.getByRole("button", { name: "Аккаунт" }).click();
    await page.getByRole("menuitemradio", { name: "Не беспокоить" }).waitFor();
  });

  // Window size, box form and content height → the box's width and height, and whether it scrolls inside.
  for (const { width, height, wide, bodyHeight, box } of [
    { width: 1280, height: 800, wide: false, bodyHeight: 100, box: { width: 480, scrolls: false } },
    { width: 1280, height: 800, wide: true, bodyHeight: 100, box: { width: 640, scrolls: false } },
    { width: 1280, height: 900, wide: false, bodyHeight: 2000, box: { width: 480, height: 720, scrolls: true } },
    { width: 1280, height: 700, wide: false, bodyHeight: 2000, box: { width: 480, height: 630, scrolls: true } },
    { width: 500, height: 700, wide: true, bodyHeight: 100, box: { width: 452, scrolls: false } },
  ]) {
    it(`dialog box in a ${width}x${height} window, ${wide ? "wide" : "narrow"}, ${bodyHeight}px of content`, async () => {
      const page = await openHub(env, { width, height });
      await showDialogFrame(page, { wide, bodyHeight });
      const measured = await dialogBox(page);
      assert.equal(Math.round(measured.width), box.width);
      if (box.height !== undefined) assert.equal(Math.round(measured.height), box.height);
      assert.equal(measured.scrolls, box.scrolls);
    });
  }

  it("every page is reachable and the pages never leave the scroll tile", async () => {
    const page = await openHub(env, { width: 1100, height: 700 });
    for (const [name, heading] of [
      ["Лента", "Лента"],
      ["Друзья", "Активность друзей"],
      ["Поддержка", "Справка"],
      ["Настройки", "Параметры приложения"],
    ]) {
      await nav(page, name).click();
      await page.locator(".hub-scroll h2.hub-section-title", { hasText: heading }).first().waitFor();
      if (name === "Друзья") await page.getByText("1 друг на платформе").waitFor();
      assert.equal(await page.locator(".hub-toolbar-title").textContent(), name);
      const scrolls = await page.evaluate(() => document.scrollingElement.scrollHeight > innerHeight);
      assert.equal(scrolls, false);
    }
    // The toolbar's search field keeps between 200 and 280 px.
    await nav(page, "Лента").click();
    const search = await page.locator(".hub-search").evaluate((e) => e.getBoundingClientRect().width);
    assert.ok(search >= 200 && search <= 280, String(search));

    await nav(page, "Панель").click();
    assert.equal(await page.locator(".hub-toolbar-title").textContent(), "Профиль");
  });
});
