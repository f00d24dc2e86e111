// Takes screenshots of the sign-in, home and server screens in the real window (the automation build of the
// program under Xvfb, against the local test backend) into build/screenshots/ (not committed).
// Usage: node tests/screenshots/shoot-window.mjs   (after a build; TARVO_BUILD_DIR picks another build folder)
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp, startDisplay, waitFor } from "../e2e/harness.mjs";
import { seededUser, startTestBackend, WINDOW_ORIGIN } from "../web-e2e/harness.mjs";

const outDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build/screenshots");

const display = await startDisplay({ windowManager: true });
let backend;
let app;
try {
  await mkdir(outDir, { recursive: true });
  backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
  app = await launchApp(display);
  const { session } = app;
  const shot = async (name) => {
    const file = path.join(outDir, `window-${name}.png`);
    await writeFile(file, await session.screenshot());
    console.log(file);
  };
  const present = (css) => () => session.executeSync("return !!document.querySelector(arguments[0]);", [css]);

  await waitFor(present("button.tarvo-btn-primary"), { what: "the sign-in screen" });
  // The logos arrive after the first paint.
  await waitFor(
    () => session.executeSync("return [...document.images].every((i) => i.complete && i.naturalWidth > 0);"),
    { what: "the pictures" },
  );
  await shot("sign-in");

  const alice = seededUser("alice");
  await (await session.findElement('input[autocomplete="username"]')).sendKeys(alice.login);
  await (await session.findElement('input[type="password"]')).sendKeys(alice.password);
  await (await session.findElement("button.tarvo-btn-primary")).click();
  await waitFor(present(".app-main .hub"), { what: "the home screen" });
  await waitFor(present(".side-server-btn:not(.side-server-btn--add)"), { what: "the server rail" });
  await shot("home");

  await (await session.findElement('.side-server-btn[aria-label="Tarvo HQ"]')).click();
  await waitFor(present(".app-main .tarvo-panel"), { what: "the server screen" });
  await shot("server");
} finally {
  await app?.stop();
  await backend?.stop();
  await display.stop();
}
