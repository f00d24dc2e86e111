// Server icons that another user chose to cost every viewer gigabytes, in the real window: a 20000 x 20000
// PNG (some 50 KB on the wire) as a link and as a data URL, an SVG that draws such a picture inside its
// small declared size, an address that answers the first request with a small picture and later ones with
// the huge one, and a small header followed by an endless body; each with and without CORS. The host reads
// each once and its decoder makes the copy the rail shows, or refuses it; the web process stays small.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { writeFileSync } from "node:fs";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { HUGE_PNG, pictureAttacks, startPictureAttacks } from "./picture-attacks.mjs";
import { hostPid, peakRssKb, webProcesses } from "./processes.mjs";
import { DECODED_RAIL, hostRefusal, makeServers, RAIL, railWithCopies } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { BACKEND_URL, seededUser } from "../web-e2e/harness.mjs";

// The page with its engine takes far less than this; one decoded 20000 x 20000 picture far more.
const WEB_PROCESS_LIMIT_KB = 500 * 1024;

describe("pictures chosen to cost every viewer gigabytes, as server icons in the window", { timeout: 300_000 }, () => {
  let app;
  let attacks;
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    attacks = await startPictureAttacks();
  });
  after(() => attacks?.stop());

  test(
    "the rail shows the checked copies or the letters, and the web process stays small",
    { timeout: 240_000 },
    async (t) => {
      const alice = seededUser("alice");
      const huge = `${BACKEND_URL}/static/banners/blank-20000x20000.png`;
      const icons = [
        ["Огромная ссылка", huge],
        ["Огромные данные", `data:image/png;base64,${HUGE_PNG.toString("base64")}`],
        // Another host's picture without CORS: the page may not read it, the host reads it for the page.
        ["Рассвет", `${BACKEND_URL}/static/banners/aurora.png`],
        ...pictureAttacks(attacks.base),
      ];
      await makeServers(icons);
      const [web] = webProcesses(hostPid(app));
      assert.ok(web, "the web process");
      writeFileSync(`/proc/${web}/clear_refs`, "5"); // the peak is measured from here

      await signIn(app, alice);
      const names = ["Tarvo HQ", ...icons.map(([name]) => name)];
      const copied = ["Tarvo HQ", "Рассвет", "Ёж подмены", "Жук подмены"];
      await waitFor(() => railWithCopies(app, copied), { what: "the icons that have copies", timeoutMs: 120_000 });
      // The others keep their letters: the host refuses each of them.
      for (const [name, url] of icons.filter(([name]) => !copied.includes(name))) {
        t.diagnostic(`${name}: refused, "${await hostRefusal(app, url)}"`);
      }
      const shown = await app.session.executeSync(RAIL);
      const sizes = await app.session.executeAsync(DECODED_RAIL, [], 120_000);
      const seen = Object.fromEntries(
        names.map((name) => [name, shown[name].src === null ? `letter ${shown[name].letter}` : sizes[name]]),
      );
      // Shown from copies the host's decoder made at the rail's square (28 CSS pixels), the 900 x 300 one
      // cut to it.
      assert.deepEqual(seen, {
        "Tarvo HQ": [28, 28],
        "Огромная ссылка": "letter О",
        "Огромные данные": "letter О",
        Рассвет: [28, 28],
        "Вложенные данные": "letter В",
        "Гнездо со ссылкой": "letter Г",
        "Дупло без заголовка": "letter Д",
        // Read once, by the host, and shown from that reading, with CORS or without.
        "Ёж подмены": [1, 1],
        "Жук подмены": [1, 1],
        "Звено без конца": "letter З",
        "Иней без конца": "letter И",
      });
      for (const [name] of icons) if (shown[name].src) assert.match(shown[name].src, /^blob:/, name);
      assert.equal(attacks.served("/swap-cors.png"), 1);
      assert.equal(attacks.served("/swap.png"), 1);

      const peak = peakRssKb(web);
      assert.ok(peak > 0);
      t.diagnostic(`web process peak: ${Math.round(peak / 1024)} MB`);
      assert.ok(peak < WEB_PROCESS_LIMIT_KB, `the web process peaked at ${Math.round(peak / 1024)} MB`);
    },
  );
});
