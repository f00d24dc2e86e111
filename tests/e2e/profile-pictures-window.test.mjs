// Avatar pictures in the real window. WebKit loads a cut-off JPEG with its full size yet draws nothing of it,
// and decodes a picked picture whole however large it is: a cut file is refused, and so is one of more than
// 36 megapixels, before the crop dialog opens.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { writeFileSync } from "node:fs";

import { launchApp, startDisplay, waitFor } from "./harness.mjs";
import { HUGE_PNG } from "./picture-attacks.mjs";
import { hostPid, peakRssKb, webProcesses } from "./processes.mjs";
import { seededUser, startTestBackend } from "../web-e2e/harness.mjs";

const APPLY = '//button[normalize-space()="Применить"]';
const CANCEL = '//button[normalize-space()="Отмена"]';
const UNDECODABLE = "Не удалось обработать изображение";
const NOT_A_PICTURE = "Выберите изображение";
const TOO_LARGE = "Изображение слишком большое (макс. 36 мегапикселей)";
// The page with its engine takes far less than this; one decoded 20000 x 20000 picture far more.
const WEB_PROCESS_LIMIT_KB = 500 * 1024;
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

// Notes whether a dialog ever opens from here on.
const WATCH_DIALOGS = `
window.__dialogSeen = false;
new MutationObserver(() => {
  if (document.querySelector('[role="dialog"]')) window.__dialogSeen = true;
}).observe(document.body, { subtree: true, childList: true });`;

// Answers once the window has drawn two more frames.
const TWO_FRAMES = `const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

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

  const actionError = () =>
    app.session.executeSync("return document.querySelector('.hub-hero-edit-error')?.textContent ?? null;");

  // Picks the picture and waits for the page's refusal with that text.
  async function pickRefused(base64, type, text) {
    await app.session.executeSync(PICK_SCRIPT, [base64, type]);
    await waitFor(async () => (await actionError()) === text, { what: `the refusal "${text}"` });
  }

  test(`a JPEG cut off at 40 % is refused before the crop dialog in each of ${TRIALS} tries, and the whole one is saved`, async () => {
    const whole = Buffer.from(await app.session.executeSync(JPEG_SCRIPT), "base64");
    const cut = whole.subarray(0, Math.floor(whole.length * 0.4)).toString("base64");
    await app.session.executeSync(WATCH_DIALOGS);
    for (let trial = 0; trial < TRIALS; trial++) {
      await pickRefused(cut, "image/jpeg", UNDECODABLE);
      // Another refusal in between, so each try's own refusal is the one seen.
      await pickRefused(Buffer.from("plain text").toString("base64"), "text/plain", NOT_A_PICTURE);
    }
    assert.equal(await app.session.executeSync("return window.__dialogSeen;"), false);
    assert.deepEqual(avatarPatches(), []);

    assert.equal(await pickAndApply(whole.toString("base64"), "image/jpeg"), null);
    await waitFor(() => avatarPatches().length === 1, { what: "the saved avatar" });
    const saved = await app.session.executeAsync(MIDDLE_COLOUR_SCRIPT, [avatarPatches()[0]]);
    assert.deepEqual(saved.size, [256, 256]);
  });

  test("a 20000 x 20000 PNG of some 50 KB is refused before anything decodes it", async (t) => {
    const [web] = webProcesses(hostPid(app));
    assert.ok(web, "the web process");
    const before = avatarPatches().length;
    writeFileSync(`/proc/${web}/clear_refs`, "5"); // the peak is measured from here
    await app.session.executeSync(WATCH_DIALOGS);
    await pickRefused(HUGE_PNG.toString("base64"), "image/png", TOO_LARGE);
    // The window goes on drawing.
    assert.equal(await app.session.executeAsync(TWO_FRAMES), true);
    assert.equal(await app.session.executeSync("return window.__dialogSeen;"), false);
    assert.equal(avatarPatches().length, before);
    const peak = peakRssKb(web);
    t.diagnostic(`web process peak: ${Math.round(peak / 1024)} MB`);
    assert.ok(peak > 0 && peak < WEB_PROCESS_LIMIT_KB, `the web process peaked at ${Math.round(peak / 1024)} MB`);
  });
});
