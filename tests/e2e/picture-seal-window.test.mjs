// The picture decoder's seal in the real window: the test build's decoder reaches for a file or a socket when a
// picture says so, as a decoder that a picture took over would. Its filter ends it there: the icon keeps the
// server's letter, the host says why, and the window goes on showing pictures with the decoders that replace it.

import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { serveOnLoopback, waitFor } from "./harness.mjs";
import { signIn } from "./app-session.mjs";
import { hostPid, zombieChildren } from "./processes.mjs";
import { hostRefusal, makeServers, RAIL, railWithCopies } from "./rail-scripts.mjs";
import { appForSuite } from "./suite-app.mjs";
import { encodePng } from "../backend/png.mjs";
import { seededUser } from "../web-e2e/harness.mjs";

// The host's decoders: its children running the decoder (/proc shows the first 15 characters of the name).
function decoders(host) {
  return readdirSync("/proc")
    .filter((e) => /^\d+$/.test(e))
    .filter((pid) => {
      try {
        const text = readFileSync(`/proc/${pid}/stat`, "utf8");
        const [state, ppid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
        return Number(ppid) === host && state !== "Z" && text.includes("(tarvo-picture-d");
      } catch {
        return false;
      }
    })
    .map(Number);
}

describe("a picture decoder that reaches past its seal, in the window", { timeout: 300_000 }, () => {
  let app;
  let served;
  const pictures = new Map();
  appForSuite({ backend: true }, (started) => ({ app } = started));
  before(async () => {
    served = await serveOnLoopback((req, res) => {
      const body = pictures.get(new URL(req.url, "http://x").pathname);
      if (!body) return res.writeHead(404).end();
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(body);
    });
  });
  after(() => served?.stop());

  test("is ended by its filter: the icon keeps its letter and the next picture shows", async (t) => {
    const png = (colour) => encodePng(64, 64, () => colour);
    pictures.set("/file.png", Buffer.concat([png([200, 40, 40]), Buffer.from("reach for a file")]));
    pictures.set("/socket.png", Buffer.concat([png([40, 200, 40]), Buffer.from("reach for a socket")]));
    pictures.set("/before.png", png([40, 40, 200]));
    pictures.set("/after.png", png([200, 200, 40]));
    const url = (path) => `${served.base}${path}`;
    await makeServers([
      ["До печати", url("/before.png")],
      ["Файл", url("/file.png")],
      ["Сокет", url("/socket.png")],
    ]);
    await signIn(app, seededUser("alice"));
    await waitFor(() => railWithCopies(app, ["До печати"]), { what: "the icon before", timeoutMs: 60_000 });

    const host = hostPid(app);
    const started = decoders(host);
    assert.ok(started.length > 0, "the host has started its decoders");
    // Those started ahead of need seal themselves once their libraries are loaded.
    const sealed = (pid) => /^Seccomp:\t2$/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
    await waitFor(() => started.every(sealed), { what: "every decoder sealed", timeoutMs: 30_000 });

    for (const path of ["/file.png", "/socket.png"]) {
      const why = await hostRefusal(app, url(path));
      t.diagnostic(`${path}: refused, "${why}"`);
      assert.equal(why, "the picture's decoder was ended by its seal");
    }
    const rail = await app.session.executeSync(RAIL);
    assert.deepEqual(
      [rail["Файл"], rail["Сокет"]],
      [
        { letter: "Ф", src: null },
        { letter: "С", src: null },
      ],
    );

    // The window keeps working: a command answers, and a picture added now shows.
    assert.deepEqual(await app.invoke("updater_configured", {}), { ok: true, value: true });
    await makeServers([["После печати", url("/after.png")]]);
    await app.session.executeSync("location.reload(); return true;");
    await app.waitForPage();
    await waitFor(() => railWithCopies(app, ["До печати", "После печати"]), {
      what: "the icons before and after",
      timeoutMs: 60_000,
    });
    // The decoders the seal ended were replaced and reaped.
    const now = decoders(host);
    assert.ok(now.length > 0, "the host has decoders again");
    assert.ok(
      started.some((pid) => !now.includes(pid)),
      "no decoder was ended",
    );
    assert.deepEqual(zombieChildren(host), [], "a process was left unreaped");
  });
});
