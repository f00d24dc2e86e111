// The whole update as the page drives it, in the real window of the rig's test build: check,
// download with events, install. The installer really starts; the program ends with 0 and the
// page's install call is never answered.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rigPrograms, startUpdateRig } from "../update-rig/rig.mjs";
import { exitCodeWrapper, launchApp, startDisplay, waitFor } from "./harness.mjs";
import { NEXT_PATCH_VERSION, PROGRAM_VERSION } from "../program-version.mjs";

describe("self-update from the page", { timeout: 240_000 }, () => {
  let rig;
  let display;
  let app;
  let work;
  before(async () => {
    rig = await startUpdateRig({ delivery: "slow" });
    display = await startDisplay();
    work = mkdtempSync(path.join(os.tmpdir(), "tarvo-update-window-"));
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
    await rig?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test(
    "install starts the installer with the start arguments and the program exits 0 unanswered",
    { timeout: 180_000 },
    async () => {
      // The driver starts the program through this wrapper, which keeps its exit code.
      const { wrapper, exitFile } = exitCodeWrapper(work, rigPrograms.launchingHost(), "tarvo-update-test-launch");
      const installerOut = path.join(work, "installer.json");
      app = await launchApp(display, {
        binary: wrapper,
        args: ["a b", "--from-test"],
        env: { ...rig.env, TMPDIR: work, TARVO_RIG_INSTALLER_OUT: installerOut },
      });

      // Progress and the finish arrive as events, with the payload's members in their order.
      const listen = async (event) => {
        const handler = await app.session.executeSync(
          `window.__updates = window.__updates || [];
         return window.__TARVO__.transformCallback((r) => window.__updates.push([r.event, JSON.stringify(r.payload)]));`,
        );
        const id = await app.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
        assert.equal(id.ok, true, JSON.stringify(id));
      };
      await listen("app-update-download-progress");
      await listen("app-update-download-finished");
      assert.deepEqual(await app.invoke("updater_configured"), { ok: true, value: true });
      assert.deepEqual(await app.invoke("check_for_update"), {
        ok: true,
        value: {
          version: NEXT_PATCH_VERSION,
          currentVersion: PROGRAM_VERSION,
          notes: "Что нового",
          date: "2025-12-31 23:59:59.25 +03:00:00",
        },
      });
      assert.deepEqual(await app.invoke("download_pending_update"), { ok: true, value: null });
      const events = await waitFor(
        async () => {
          const seen = await app.session.executeSync("return window.__updates;");
          return seen.at(-1)?.[0] === "app-update-download-finished" && seen;
        },
        { what: "the finished event" },
      );
      const size = rig.packages.elf.bytes.length;
      const progress = events.slice(0, -1);
      assert.ok(progress.length >= 2, JSON.stringify(events));
      for (const [name] of progress) assert.equal(name, "app-update-download-progress");
      assert.equal(progress.at(-1)[1], `{"downloaded":${size},"total":${size},"percent":100}`);
      assert.match(progress[0][1], /^\{"downloaded":\d+,"total":\d+,"percent":[\d.]+\}$/);
      assert.deepEqual(events.at(-1), ["app-update-download-finished", "null"]);

      const pending = app.invoke("install_pending_update", {}, 60_000).then(
        (answer) => ({ answered: answer }),
        (error) => ({ failed: String(error?.message ?? error) }),
      );
      await waitFor(() => existsSync(exitFile), { timeoutMs: 60_000, what: "the program to end" });
      assert.equal(readFileSync(exitFile, "utf8").trim(), "0");
      await waitFor(() => existsSync(installerOut), { timeoutMs: 30_000, what: "the installer to run" });
      const installer = JSON.parse(readFileSync(installerOut, "utf8"));
      assert.deepEqual(installer.arguments, ["a b", "--from-test"]);
      assert.equal(installer.stdinAtEnd, true);
      assert.equal(installer.sessionLeader, true);
      const outcome = await pending;
      assert.ok(
        !("answered" in outcome) || outcome.answered?.ok === undefined,
        `the page got an answer: ${JSON.stringify(outcome)}`,
      );
    },
  );
});
