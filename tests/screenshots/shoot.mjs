// Takes screenshots of the sign-in screen, the home screen with each hub page and a server screen of the production build in
// Chromium, against the local test backend, into build/screenshots/ (not committed).
// Usage: node tests/screenshots/shoot.mjs   (after scripts/build-web.sh)
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { seededUser, signIn, startAll } from "../web-e2e/harness.mjs";

const outDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/screenshots");

const env = await startAll();
try {
  await mkdir(outDir, { recursive: true });
  const alice = seededUser("alice");
  const page = await env.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const shot = async (name) => {
    const file = path.join(outDir, `${name}.png`);
    await page.screenshot({ path: file });
    console.log(file);
  };

  await page.getByRole("tab", { name: "Вход", exact: true }).waitFor();
  await shot("sign-in");

  await signIn(page, alice);
  await page.locator(".app-main .hub").waitFor();
  await page.locator(".side-server-btn:not(.side-server-btn--add)").first().waitFor();
  await shot("home");

  // The home hub's other pages; the badge shows once the profile has loaded.
  await page.locator(".hub-nav-badge").waitFor();
  for (const [label, name] of [
    ["Лента", "hub-feed"],
    ["Друзья", "hub-friends"],
    ["Поддержка", "hub-support"],
    ["Настройки", "hub-settings"],
  ]) {
    await page.locator(".hub-sidebar .hub-nav-btn", { hasText: label }).click();
    await page.locator(".hub-toolbar-title", { hasText: label }).waitFor();
    await shot(name);
  }
  await page.locator(".hub-sidebar .hub-nav-btn", { hasText: "Панель" }).click();

  await page.getByRole("button", { name: "Design" }).click();
  await page.getByText("Select a channel").waitFor();
  await shot("server");

  await page.getByRole("button", { name: "Аккаунт" }).click();
  await page.getByText(/^Версия /).waitFor();
  await page.getByRole("button", { name: "Уведомления" }).click();
  await shot("server-menus-open");
} finally {
  await env.stop();
}
