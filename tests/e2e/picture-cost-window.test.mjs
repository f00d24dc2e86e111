// Pictures from others made to cost their decoder or the engine, as server icons in the real window: twelve
// small JPEGs of 20,000 scans each beside six ordinary icons, which must not wait for them; and six 28 x 28
// icons of 5,000 frames, which the engine would redraw for ever at the cost of its frames, shown as stills.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { readFileSync } from "node:fs";

import { signIn } from "./app-session.mjs";
import { serveOnLoopback, waitFor } from "./harness.mjs";
import { jpegWithManyScans } from "./jpeg-writers.mjs";
import { encodeGif } from "./picture-writers.mjs";
import { hostPid, webProcesses } from "./processes.mjs";
import { DECODED_RAIL, hostRefusal, makeServers, RAIL, railWithCopies } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

const RAIL_BOX = 28;
// Without the scan check the twelve held every decoder for its whole CPU limit and the ordinary icons waited
// close to a minute; with it they show in a few seconds. Generous for a busy machine.
const ORDINARY_ICONS_WITHIN_MS = 20_000;
// A moving icon of 5,000 frames kept the web process at 84 % of a core; still ones leave it near idle.
const IDLE_CPU_SHARE = 0.3;
const CPU_WINDOW_MS = 4_000;
const TICKS_PER_SECOND = 100;

function cpuSeconds(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND; // utime and stime
}

describe(
  "pictures made to cost their decoder or the engine, as server icons in the window",
  { timeout: 600_000 },
  () => {
    let app;
    let pictures;
    const served = new Map();
    appForSuite({ backend: true }, (started) => ({ app } = started));
    before(async () => {
      pictures = await serveOnLoopback((req, res) => {
        const picture = served.get(new URL(req.url, "http://x").pathname);
        const headers = { "cache-control": "no-store" };
        if (picture === undefined) return res.writeHead(404, headers).end();
        res.writeHead(200, { ...headers, "content-type": picture.type }).end(picture.body);
      });
    });
    after(() => pictures?.stop());

    const add = (name, path, body, type) => {
      served.set(path, { body, type });
      return [name, `${pictures.base}${path}`];
    };
    // Signs in, or reloads the page after the first time, so the rail reads the servers made since.
    let signedIn = false;
    const showRail = async () => {
      if (!signedIn) {
        await signIn(app, seededUser("alice"));
        signedIn = true;
        return;
      }
      await app.session.executeSync("location.reload(); return true;");
      await app.waitForPage();
    };

    test("twelve JPEGs of 20,000 scans are refused before decoding and hold back no ordinary icon", async (t) => {
      const manyScans = jpegWithManyScans(20_000);
      const slow = Array.from({ length: 12 }, (_, i) =>
        add(`Сканы ${i + 1}`, `/scans-${i}.jpg`, manyScans, "image/jpeg"),
      );
      const ordinary = Array.from({ length: 6 }, (_, i) =>
        add(
          `Обычная ${i + 1}`,
          `/ordinary-${i}.png`,
          encodePng(64, 64, () => [40 * i, 160, 90]),
          "image/png",
        ),
      );
      // The slow ones first, so that they are asked for first.
      await makeServers([...slow, ...ordinary]);
      const started = Date.now();
      await showRail();
      const names = ordinary.map(([name]) => name);
      await waitFor(() => railWithCopies(app, names), {
        what: "the ordinary icons",
        timeoutMs: 120_000,
        intervalMs: 100,
      });
      const took = Date.now() - started;
      t.diagnostic(`the six ordinary icons showed ${took} ms after signing in`);
      assert.ok(took < ORDINARY_ICONS_WITHIN_MS, `the ordinary icons took ${took} ms`);
      const refusal = await hostRefusal(app, slow[0][1]);
      t.diagnostic(`a JPEG of 20,000 scans: refused, "${refusal}"`);
      assert.match(refusal, /scans/);
      const rail = await app.session.executeSync(RAIL);
      for (const [name] of slow) assert.equal(rail[name]?.src, null, `${name} shows its letter`);
    });

    test("six icons of 5,000 frames show as stills and leave the web process near idle", async (t) => {
      const frames = Array.from({ length: 5_000 }, (_, i) => ({ side: RAIL_BOX, colour: i % 2 }));
      const moving = Array.from({ length: 6 }, (_, i) =>
        add(`Кадры ${i + 1}`, `/frames-${i}.gif`, encodeGif(RAIL_BOX, frames), "image/gif"),
      );
      await makeServers(moving);
      await showRail();
      const names = moving.map(([name]) => name);
      await waitFor(() => railWithCopies(app, names), {
        what: "the 5,000-frame icons",
        timeoutMs: 120_000,
        intervalMs: 100,
      });
      const sizes = await app.session.executeAsync(DECODED_RAIL, [], 120_000);
      const box = Math.ceil(RAIL_BOX * (await app.session.executeSync("return window.devicePixelRatio || 1;")));
      for (const name of names) assert.deepEqual(sizes[name], [box, box], name);
      const copy = await app.invoke("picture_copy", { url: moving[0][1], width: box, height: box }, 60_000);
      assert.equal(copy.value?.frames, 1, JSON.stringify({ ...copy.value, bytes: undefined }));

      const [web] = webProcesses(hostPid(app));
      assert.ok(web, "the web process");
      const from = { cpu: cpuSeconds(web), at: Date.now() };
      // The share is taken over a stretch of the icons showing, whatever the machine does meanwhile.
      const share = await waitFor(
        () => {
          const elapsed = Date.now() - from.at;
          return elapsed >= CPU_WINDOW_MS ? (cpuSeconds(web) - from.cpu) / (elapsed / 1000) : null;
        },
        { what: "a stretch of the icons showing", timeoutMs: CPU_WINDOW_MS * 4, intervalMs: 200 },
      );
      t.diagnostic(`the web process spent ${(share * 100).toFixed(1)} % of a core while they showed`);
      assert.ok(share < IDLE_CPU_SHARE, `the web process spent ${(share * 100).toFixed(1)} % of a core`);
    });
  },
);
