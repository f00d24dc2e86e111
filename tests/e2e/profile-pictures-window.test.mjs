// Avatar pictures in the real window. WebKit loads a cut-off JPEG with its full size yet draws nothing of it,
// and gives a canvas the size of a huge picture no pixels: both used to be saved as a black avatar.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { launchApp, startDisplay, waitFor } from "./harness.mjs";
import { encodeSolidPng } from "../backend/png.mjs";
import { seededUser, startTestBackend } from "../web-e2e/harness.mjs";

const APPLY = '//button[normalize-space()="Применить"]';
const CANCEL = '//button[normalize-space()="Отмена"]';
const UNDECODABLE = "Не удалось обработать изображение";
const TRIALS = 45;

// Hands the avatar input a file, as picking one in the file chooser does.
const PICK_SCRIPT = `
const [base64, type] = arguments;
const text = atob(base64);
const bytes = new Uint8Array(text.length);
for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
const input = document.querySelector('.hub-hero-avatar-input');
const files = new DataTransfer();
files.items.add(new File([bytes], 'picture', { type }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
`;

// A busy JPEG from the window's own encoder, so the cut lands in real scan data.
const JPEG_SCRIPT = `
const canvas = document.createElement('canvas');
canvas.width = 800;
canvas.height = 600;
const g = canvas.getContext('2d');
for (let i = 0; i < 4000; i++) {
  g.fillStyle = 'hsl(' + ((i * 37) % 360) + ' 70% 50%)';
  g.fillRect((i * 53) % 800, (i * 97) % 600, 20, 20);
}
return canvas.toDataURL('image/jpeg', 0.9).split(',')[1];
`;

// The colour in the middle of a picture given by URL, read back through the window's decoder.
const MIDDLE_COLOUR_SCRIPT = `
const [url, done] = arguments;
const image = new Image();
image.onload = () => {
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const g = canvas.getContext('2d');
  g.drawImage(image, 0, 0);
  const d = g.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
  done({ size: [image.naturalWidth, image.naturalHeight], colour: [d[0], d[1], d[2]] });
};
image.onerror = () => done(null);
image.src = url;
`;

describe("avatar pictures in the window", { timeout: 900_000 }, () => {
  let backend;
  let display;
  let app;

  before(async () => {
    backend = await startTestBackend();
    display = await startDisplay();
    app = await launchApp(display);
    await signIn(app, seededUser("alice"));
    await waitFor(() => app.session.executeSync("return !!document.querySelector('.hub-hero-avatar-input');"), {
      what: "the profile page",
      timeoutMs: 60_000,
    });
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await backend?.stop();
  });

  const avatarPatches = () =>
    backend
      .log()
      .requests.filter((r) => r.method === "PATCH" && r.body && "avatar_url" in r.body)
      .map((r) => r.body.avatar_url);

  const dialogState = () =>
    app.session.executeSync(`
      const dialog = document.querySelector('[role="dialog"]');
      if (!dialog) return { open: false };
      const apply = [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Применить');
      const alert = dialog.querySelector('[role="alert"]');
      return { open: true, applyEnabled: !!apply && !apply.disabled, error: alert ? alert.textContent : null };`);

  // Picks the picture, waits for the crop dialog to frame it and presses Apply; gives the error shown,
  // or null once the dialog closed on success.
  async function pickAndApply(base64, type, { timeoutMs = 30_000 } = {}) {
    await app.session.executeSync(PICK_SCRIPT, [base64, type]);
    await waitFor(async () => (await dialogState()).applyEnabled, {
      what: "the crop dialog framing the picture",
      timeoutMs,
    });
    await (await app.session.findElementByXPath(APPLY)).click();
    const outcome = await waitFor(
      async () => {
        const state = await dialogState();
        if (!state.open) return { error: null };
        return state.error === null ? null : { error: state.error };
      },
      { what: "the end of Apply", timeoutMs },
    );
    if (outcome.error !== null) {
      await (await app.session.findElementByXPath(CANCEL)).click();
      await waitFor(async () => !(await dialogState()).open, { what: "the dialog closed" });
    }
    return outcome.error;
  }

  test(`a JPEG cut off at 40 % is refused in each of ${TRIALS} tries, and the whole one is saved`, async () => {
    const whole = Buffer.from(await app.session.executeSync(JPEG_SCRIPT), "base64");
    const cut = whole.subarray(0, Math.floor(whole.length * 0.4)).toString("base64");
    const outcomes = [];
    for (let trial = 0; trial < TRIALS; trial++) outcomes.push(await pickAndApply(cut, "image/jpeg"));
    assert.deepEqual(outcomes, Array(TRIALS).fill(UNDECODABLE));
    assert.deepEqual(avatarPatches(), []);

    assert.equal(await pickAndApply(whole.toString("base64"), "image/jpeg"), null);
    await waitFor(() => avatarPatches().length === 1, { what: "the saved avatar" });
    const saved = await app.session.executeAsync(MIDDLE_COLOUR_SCRIPT, [avatarPatches()[0]]);
    assert.deepEqual(saved.size, [256, 256]);
  });

  test("a one-colour 20000x20000 PNG is saved in that colour", { timeout: 600_000 }, async (t) => {
    const colour = [30, 160, 90];
    const png = await encodeSolidPng(20_000, 20_000, colour);
    assert.ok(png.length < 8 * 1024 * 1024, `${png.length} bytes`);
    const before = avatarPatches().length;

    const error = await pickAndApply(png.toString("base64"), "image/png", { timeoutMs: 240_000 });
    t.diagnostic(error === null ? "saved" : `refused: ${error}`);
    // Where the engine cannot draw it at all, the error shows and nothing is sent; it must never be saved blank.
    if (error !== null) {
      assert.equal(error, UNDECODABLE);
      assert.equal(avatarPatches().length, before);
      return;
    }
    await waitFor(() => avatarPatches().length === before + 1, { what: "the saved avatar" });
    const saved = await app.session.executeAsync(MIDDLE_COLOUR_SCRIPT, [avatarPatches().at(-1)]);
    assert.deepEqual(saved.size, [256, 256]);
    for (let i = 0; i < 3; i++) assert.ok(Math.abs(saved.colour[i] - colour[i]) <= 8, `${saved.colour} vs ${colour}`);
  });
});
