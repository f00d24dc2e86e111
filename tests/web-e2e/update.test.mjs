// The self-update flow in the production build, in Chromium, against a scripted stand-in for the host.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { seededUser, signIn, startAllForSuite } from "./harness.mjs";
import { installPageSqlHost } from "./page-sql-host.mjs";
import { emit, hostCalls, installUpdateHost, listeners, settle, waiting } from "./update-host.mjs";
import { waitFor } from "../e2e/harness.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";

const PROGRESS_EVENT = "app-update-download-progress";
const update = {
  version: "0.3.0",
  currentVersion: PROGRAM_VERSION,
  notes: "Быстрее звонки <b>и</b> меньше памяти",
  date: "2025-03-01 9:05:07.0 +00:00:00",
};

function updateUi(page) {
  return {
    indicator: page.locator(".titlebar-user-cluster .update-indicator"),
    inPhase: (phase) => page.locator(`.titlebar-user-cluster .update-indicator--${phase}`),
    percent: page.locator(".update-indicator-percent"),
    prompt: page.getByRole("dialog", { name: "Обновление готово" }),
    later: page.getByRole("button", { name: "Позже", exact: true }),
    install: page.locator(".update-prompt-btn--primary"),
    alert: page.locator(".update-prompt-error"),
  };
}

const until = (what, probe) => waitFor(probe, { what, timeoutMs: 20_000 });

/** Signs in on a page whose host holds every update call, and waits for the first check to be asked. */
async function signedIn(env) {
  const page = await env.newPage();
  await installPageSqlHost(page);
  await installUpdateHost(page);
  await signIn(page, seededUser("alice"));
  await page.locator(".app-main .hub").waitFor();
  await until("the first check", async () => (await waiting(page, "check_for_update")) === 1);
  return { page, ui: updateUi(page) };
}

/** From the first check to the opened prompt. */
async function downloaded(page, ui) {
  await settle(page, "check_for_update", { value: update });
  await ui.inPhase("downloading").waitFor();
  await until("the download", async () => (await waiting(page, "download_pending_update")) === 1);
  await settle(page, "download_pending_update");
  await ui.prompt.waitFor();
}

describe("self-update in the browser", () => {
  const env = startAllForSuite();

  it("checks, downloads with progress, and offers the install; 'Позже' hides the prompt and the ring brings it back", async () => {
    const { page, ui } = await signedIn(env);
    await ui.inPhase("checking").waitFor();
    assert.equal(await ui.indicator.getAttribute("title"), "Проверка обновлений");
    assert.ok(await ui.indicator.isDisabled());

    await settle(page, "check_for_update", { value: update });
    await ui.inPhase("downloading").waitFor();
    const progressListeners = async () => (await listeners(page)).filter((l) => l.event === PROGRESS_EVENT);
    await until("the progress subscription", async () => (await progressListeners()).length === 1);
    assert.deepEqual(await progressListeners(), [{ event: PROGRESS_EVENT, target: { kind: "Any" } }]);
    assert.equal(await ui.percent.textContent(), "0");
    await emit(page, PROGRESS_EVENT, { downloaded: 100, total: 800, percent: 12.5 });
    await until("13 %", async () => (await ui.percent.textContent()) === "13");
    assert.equal(await ui.indicator.getAttribute("title"), "Загрузка обновления 13%");
    await emit(page, PROGRESS_EVENT, { downloaded: 500, total: null, percent: null });
    await emit(page, PROGRESS_EVENT, { downloaded: 600, total: 800, percent: 75 });
    await until("75 %", async () => (await ui.percent.textContent()) === "75");
    assert.equal(await ui.prompt.count(), 0);

    await settle(page, "download_pending_update");
    await ui.prompt.waitFor();
    await ui.inPhase("ready").waitFor();
    assert.equal(await ui.indicator.getAttribute("title"), "Обновление 0.3.0 готово к установке");
    assert.equal(await ui.prompt.locator("strong").textContent(), "0.3.0");
    // Notes from the server are text: the tag shows as written.
    assert.equal(await ui.prompt.locator(".update-prompt-notes").textContent(), update.notes);
    assert.equal(await ui.prompt.locator(".update-prompt-notes b").count(), 0);
    await until("the subscription released", async () => (await progressListeners()).length === 0);
    // The rail's server picture is asked of the host too, as every picture from others is in the window.
    const updateCalls = (calls) => calls.filter((n) => !n.startsWith("plugin:") && n !== "picture_copy");
    assert.deepEqual(await hostCalls(page).then(updateCalls), [
      "updater_configured",
      "check_for_update",
      "download_pending_update",
    ]);

    await ui.later.click();
    await ui.prompt.waitFor({ state: "detached" });
    await ui.indicator.click();
    await ui.prompt.waitFor();
    // A click on the box itself keeps it; one on the overlay beside it closes it.
    await ui.prompt.locator(".update-prompt-title").click();
    assert.equal(await ui.prompt.count(), 1);
    await page.mouse.click(5, 300);
    await ui.prompt.waitFor({ state: "detached" });
  });

  it("the prompt covers the whole window, the title bar and its tooltips included", async () => {
    const { page, ui } = await signedIn(env);
    // A title-bar tooltip, drawn into the body with the stylesheet's own class, over the indicator.
    const box = await ui.indicator.boundingBox();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.evaluate(({ x, y }) => {
      const tip = document.createElement("span");
      tip.className = "titlebar-tooltip titlebar-tooltip--portal";
      tip.id = "probe-tooltip";
      tip.textContent = "подсказка";
      Object.assign(tip.style, { pointerEvents: "auto", top: `${y}px`, left: `${x + 40}px` });
      document.body.append(tip);
    }, centre);
    const topAt = (x, y) =>
      page.evaluate(
        ([px, py]) => {
          const hit = document.elementFromPoint(px, py);
          return hit?.closest(".update-prompt-overlay")
            ? "prompt"
            : hit?.closest("#probe-tooltip")
              ? "tooltip"
              : (hit?.className?.baseVal ?? hit?.className ?? null);
        },
        [x, y],
      );
    const tip = await page.locator("#probe-tooltip").boundingBox();
    const tipCentre = [tip.x + tip.width / 2, tip.y + tip.height / 2];
    assert.equal(await topAt(...tipCentre), "tooltip");

    await downloaded(page, ui);
    assert.equal(await topAt(...tipCentre), "prompt");
    assert.equal(await topAt(centre.x, centre.y), "prompt");
    // The press on the title bar under the overlay goes to the overlay, which closes the prompt.
    await page.mouse.click(centre.x, centre.y);
    await ui.prompt.waitFor({ state: "detached" });
  });

  it("a failing install shows its error; 'Установить' then fetches the update again before installing", async () => {
    const { page, ui } = await signedIn(env);
    await downloaded(page, ui);
    await ui.install.click();
    await ui.inPhase("installing").waitFor();
    assert.equal(await ui.install.textContent(), "Установка…");
    assert.ok(await ui.install.isDisabled());
    assert.ok(await ui.later.isDisabled());

    await settle(page, "install_pending_update", { failure: "update not downloaded" });
    await ui.alert.waitFor();
    assert.equal(await ui.alert.textContent(), "Не удалось установить обновление");
    assert.equal(await ui.alert.getAttribute("role"), "alert");
    await ui.inPhase("ready").waitFor();
    assert.equal(await ui.install.textContent(), "Установить");
    assert.ok(await ui.install.isEnabled());

    // The host dropped the package with the failed install: asking it again could only fail.
    await ui.install.click();
    await ui.prompt.waitFor({ state: "detached" });
    await until("a fresh check", async () => (await waiting(page, "check_for_update")) === 1);
    await downloaded(page, ui);
    assert.equal(await ui.alert.count(), 0);
    await ui.install.click();
    await ui.inPhase("installing").waitFor();
    const installs = (await hostCalls(page)).filter((c) => c === "install_pending_update");
    assert.equal(installs.length, 2);
  });

  it("a failed check or download shows the error ring, and its click checks again", async () => {
    const { page, ui } = await signedIn(env);
    await settle(page, "check_for_update", { failure: "error sending request" });
    await ui.inPhase("error").waitFor();
    assert.equal(await ui.indicator.getAttribute("title"), "Ошибка обновления");

    await ui.indicator.click();
    await ui.inPhase("checking").waitFor();
    await settle(page, "check_for_update", { value: update });
    await until("the download", async () => (await waiting(page, "download_pending_update")) === 1);
    await settle(page, "download_pending_update", { failure: "signature verification failed" });
    await ui.inPhase("error").waitFor();
    assert.equal(await ui.prompt.count(), 0);

    await ui.indicator.click();
    await until("a third check", async () => (await waiting(page, "check_for_update")) === 1);
    await settle(page, "check_for_update", { value: null });
    await ui.inPhase("idle").waitFor();
    assert.equal(await ui.indicator.getAttribute("title"), "Проверить обновления");
  });
});
