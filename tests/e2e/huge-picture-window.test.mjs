// A server icon of 20000 x 20000 pixels (some 50 KB on the wire) in the real window: the rail shows
// the server's letter, and the web process never decodes the picture (that alone would take 1.6 GB).

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { sleep, waitFor } from "./harness.mjs";
import { hostPid, peakRssKb, webProcesses } from "./processes.mjs";
import { appForSuite } from "./suite-app.mjs";
import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

// The page with its engine takes far less than this; one decoded 20000 x 20000 picture far more.
const WEB_PROCESS_LIMIT_KB = 500 * 1024;

describe("a huge server icon in the window", { timeout: 240_000 }, () => {
  let app;
  appForSuite({ backend: true }, (started) => ({ app } = started));

  test("the rail shows the letters and the web process stays small", { timeout: 180_000 }, async (t) => {
    const alice = seededUser("alice");
    const { token } = await loginReply(alice);
    const link = `${BACKEND_URL}/static/banners/blank-20000x20000.png`;
    const bytes = Buffer.from(await (await fetch(link)).arrayBuffer());
    const icons = {
      "Огромная ссылка": link,
      "Огромные данные": `data:image/png;base64,${bytes.toString("base64")}`,
    };
    for (const [name, icon_url] of Object.entries(icons)) {
      const made = await fetch(`${BACKEND_URL}/api/groups`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ name, icon_url }),
      });
      assert.ok(made.ok);
    }

    await signIn(app, alice);
    const rail = `return Object.fromEntries([...document.querySelectorAll('nav[aria-label="Серверы"] button')].map((b) => [
      b.getAttribute("aria-label"),
      { letter: b.querySelector(".side-server-letter")?.textContent ?? null, picture: !!b.querySelector("img") },
    ]));`;
    const shown = await waitFor(
      async () => {
        const buttons = await app.session.executeSync(rail);
        const ready = ["Огромная ссылка", "Огромные данные", "Tarvo HQ"].every((name) => buttons[name]);
        return ready && buttons["Tarvo HQ"].picture && buttons["Огромная ссылка"].letter ? buttons : null;
      },
      { what: "the rail with both huge icons", timeoutMs: 60_000 },
    );
    assert.deepEqual(shown["Огромная ссылка"], { letter: "О", picture: false });
    assert.deepEqual(shown["Огромные данные"], { letter: "О", picture: false });

    // Give an engine that does decode it the time to: a few seconds at the rail, with the window drawn.
    await sleep(3_000);
    const [web] = webProcesses(hostPid(app));
    assert.ok(web, "the web process");
    const peak = peakRssKb(web);
    assert.ok(peak > 0);
    t.diagnostic(`web process peak: ${Math.round(peak / 1024)} MB`);
    assert.ok(peak < WEB_PROCESS_LIMIT_KB, `the web process peaked at ${Math.round(peak / 1024)} MB`);
  });
});
