// Profile editing in the production build, in Chromium with the real crop widget and canvas, against the
// local test backend.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { encodePng } from "../backend/png.mjs";
import { waitFor } from "../e2e/harness.mjs";
import { BACKEND_URL, loginReply, seededUser, signIn, startAllForSuite } from "./harness.mjs";

const AVATAR_TEXT_LIMIT = 561184;
const BANNER_TEXT_LIMIT = 533127;

// Detail everywhere, so the JPEG encoder has real work to do; bands keep the PNG itself small.
const picture = (width, height) =>
  encodePng(width, height, (x, y) => [(x * 7) & 255, (y * 5) & 255, ((x >> 5) ^ (y >> 5)) & 1 ? 220 : 30]);

async function profilePage(page, user) {
  await signIn(page, user);
  await page.locator(".hub .hub-hero--profile").waitFor();
  // The load has answered once the tiles show values.
  await page.locator(".hub-stat-tile-value", { hasText: "…" }).first().waitFor({ state: "detached" });
}

const patches = (env) =>
  env.backend
    .log()
    .requests.filter((r) => r.method === "PATCH" && r.path === "/api/account/profile")
    .map((r) => r.body);

/** The pixel size of a picture URL, as the browser decodes it. */
// The hero avatar's shown copy once there is one.
const heroAvatarSrc = (page, what) =>
  waitFor(
    async () =>
      (await page
        .locator("img.hub-hero-avatar")
        .getAttribute("src")
        .catch(() => null)) ?? null,
    { what },
  );

const decodedSize = (page, url) =>
  page.evaluate(
    (src) =>
      new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
        image.onerror = () => reject(new Error("undecodable"));
        image.src = src;
      }),
    url,
  );

describe("profile editing in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");

  it("crops a 4000x4000 picture into a 256x256 JPEG avatar and saves it", async () => {
    const page = await env.newPage();
    await profilePage(page, alice);
    env.backend.clearLog();

    await page.locator(".hub-hero-avatar-input").setInputFiles({
      name: "huge.png",
      mimeType: "image/png",
      buffer: picture(4000, 4000),
    });
    const dialog = page.getByRole("dialog", { name: "Обрезка аватара" });
    await dialog.waitFor();
    assert.equal(await dialog.locator(".hub-crop-area--round .reactEasyCrop_CropArea").count(), 1);
    const apply = dialog.getByRole("button", { name: "Применить" });
    await waitFor(() => apply.isEnabled(), { what: "the widget to report an area" });
    await apply.click();

    const [patch] = await waitFor(() => patches(env).length === 1 && patches(env), { what: "the avatar PATCH" });
    assert.deepEqual(Object.keys(patch), ["avatar_url"]);
    assert.ok(patch.avatar_url.startsWith("data:image/jpeg;base64,"));
    assert.ok(patch.avatar_url.length <= AVATAR_TEXT_LIMIT, `${patch.avatar_url.length} characters`);
    assert.deepEqual(await decodedSize(page, patch.avatar_url), [256, 256]);

    await dialog.waitFor({ state: "detached" });
    // Shown from the checked copy of the saved picture, never from its text.
    const shown = await heroAvatarSrc(page, "the hero to show the new avatar");
    assert.match(shown, /^blob:/);
    // Drawn at the largest size an avatar is shown, the hero's 96 x 96 (one CSS pixel to a device pixel).
    assert.deepEqual(await decodedSize(page, shown), [96, 96]);
    assert.equal(await page.locator(".hub-hero-avatar-btn").textContent(), "Изменить фото");
  });

  it("shows a phone photo stored on its side (EXIF orientation 6) upright, in a copy of its upright shape", async () => {
    const page = await env.newPage();
    await profilePage(page, alice);
    // A JPEG stored 600 x 300, red on its left and blue on its right, marked to be turned a quarter clockwise:
    // upright it is 300 x 600, red above blue.
    const photo = await page.evaluate(async () => {
      const canvas = document.createElement("canvas");
      canvas.width = 600;
      canvas.height = 300;
      const context = canvas.getContext("2d");
      context.fillStyle = "rgb(220, 20, 20)";
      context.fillRect(0, 0, 300, 300);
      context.fillStyle = "rgb(20, 20, 220)";
      context.fillRect(300, 0, 300, 300);
      const jpeg = new Uint8Array(
        await (await new Promise((done) => canvas.toBlob(done, "image/jpeg", 0.9))).arrayBuffer(),
      );
      // One EXIF entry, little-endian: the orientation (0x0112), a short, 6.
      const exif = [..."Exif\0\0II"].map((c) => c.charCodeAt(0));
      exif.push(42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0);
      const app1 = [0xff, 0xe1, (exif.length + 2) >> 8, (exif.length + 2) & 0xff, ...exif];
      const bytes = [...jpeg.subarray(0, 2), ...app1, ...jpeg.subarray(2)];
      return `data:image/jpeg;base64,${btoa(String.fromCharCode(...bytes))}`;
    });
    const { token } = await loginReply(alice);
    const saved = await fetch(`${BACKEND_URL}/api/account/profile`, {
      method: "PATCH",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ avatar_url: photo }),
    });
    assert.ok(saved.ok);
    await page.reload();
    await page.locator(".hub .hub-hero--profile").waitFor();
    const shown = await heroAvatarSrc(page, "the hero to show the photo");
    // Covering the hero's 96 x 96 in the upright shape: 96 wide, 192 high.
    assert.deepEqual(await decodedSize(page, shown), [96, 192]);
    const colours = await page.evaluate(async (src) => {
      const bitmap = await createImageBitmap(await (await fetch(src)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      return { top: at(48, 40), bottom: at(48, 150) };
    }, shown);
    const reddish = ([r, , b]) => r > 150 && b < 100;
    const bluish = ([r, , b]) => b > 150 && r < 100;
    assert.ok(reddish(colours.top) && bluish(colours.bottom), JSON.stringify(colours));
  });

  it("refuses a 9 MB file with the size text and opens no dialog", async () => {
    const page = await env.newPage();
    await profilePage(page, alice);
    await page.locator(".hub-hero-avatar-input").setInputFiles({
      name: "big.png",
      mimeType: "image/png",
      buffer: Buffer.alloc(9 * 1024 * 1024, 1),
    });
    await page.locator(".hub-hero-edit-error", { hasText: "Файл слишком большой (макс. 8 МБ)" }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
  });

  it("saves a preset banner and a bio from the edit dialog", async () => {
    const page = await env.newPage();
    await profilePage(page, alice);
    env.backend.clearLog();

    await page.getByRole("button", { name: "Изменить профиль" }).click();
    const dialog = page.getByRole("dialog", { name: "Редактировать профиль" });
    await dialog.getByRole("button", { name: "Океан" }).click();
    await dialog.getByRole("textbox", { name: "О себе" }).fill("Люблю море 🌊");
    await dialog.getByText("13/190").waitFor();
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await dialog.waitFor({ state: "detached" });

    assert.deepEqual(patches(env), [{ bio: "Люблю море 🌊", banner_url: "preset:ocean" }]);
    assert.equal(await page.locator(".hub-hero-sub").textContent(), "Люблю море 🌊");
    const background = await page.locator(".hub-hero-bg").evaluate((e) => getComputedStyle(e).backgroundImage);
    assert.match(background, /linear-gradient\(rgb\(3, 105, 161\) 0%, rgb\(15, 23, 42\) 100%\)/);
  });

  it("crops an uploaded banner to 960x320, and shows the default banner for a link the page may not read", async () => {
    const page = await env.newPage();
    await profilePage(page, alice);
    env.backend.clearLog();

    await page.getByRole("button", { name: "Изменить профиль" }).click();
    const edit = page.getByRole("dialog", { name: "Редактировать профиль" });
    await edit.locator('input[type="file"]').setInputFiles({
      name: "wide.png",
      mimeType: "image/png",
      buffer: picture(3000, 1000),
    });
    const crop = page.getByRole("dialog", { name: "Обрезка баннера" });
    await crop.waitFor();
    assert.match(await crop.getAttribute("class"), /hub-modal--wide/);
    const apply = crop.getByRole("button", { name: "Применить" });
    await waitFor(() => apply.isEnabled(), { what: "the widget to report an area" });
    await apply.click();
    await crop.waitFor({ state: "detached" });
    // Nothing is sent before the edit dialog is saved.
    assert.deepEqual(patches(env), []);
    await edit.getByRole("button", { name: "Сохранить" }).click();
    await edit.waitFor({ state: "detached" });
    const [patch] = patches(env);
    assert.ok(patch.banner_url.startsWith("data:image/jpeg;base64,"));
    assert.ok(patch.banner_url.length <= BANNER_TEXT_LIMIT);
    assert.deepEqual(await decodedSize(page, patch.banner_url), [960, 320]);

    // A link replaces the uploaded picture. The backend's fixed address sends no CORS header, so a browser
    // page may not read its bytes and shows the default banner rather than a picture it has not checked
    // (the window reads them through the host).
    const link = `${BACKEND_URL}/static/banners/aurora.png`;
    await page.getByRole("button", { name: "Изменить профиль" }).click();
    await edit.getByPlaceholder("https://...").fill(link);
    await edit.getByRole("button", { name: "Сохранить" }).click();
    await edit.waitFor({ state: "detached" });
    assert.equal(patches(env).at(-1).banner_url, link);
    const painted = () => page.locator(".hub-hero-bg").evaluate((e) => getComputedStyle(e).backgroundImage);
    await page.waitForFunction(
      () => !getComputedStyle(document.querySelector(".hub-hero-bg")).backgroundImage.includes("url("),
    );
    assert.match(await painted(), /^radial-gradient/);
    assert.deepEqual(await decodedSize(page, link), [900, 300]);
  });
});
