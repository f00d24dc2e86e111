// Self-update as a user meets it in the real window of the rig's test build: signed in, the title-bar
// ring goes through checking and downloading to ready, the prompt offers the version, and "Установить"
// starts the stand-in installer with the program's start arguments while the program ends with 0.
// A package whose signature does not match never gets that far.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rigPrograms, startUpdateRig } from "../update-rig/rig.mjs";
import { signIn } from "./app-session.mjs";
import { exitCodeWrapper, launchApp, startDisplay, waitFor } from "./harness.mjs";
import { seededUser, startTestBackend } from "../web-e2e/harness.mjs";
import { NEXT_PATCH_VERSION } from "../program-version.mjs";

const PROGRESS_EVENT = "app-update-download-progress";

// Notes, with times, every change of the ring's phase and percentage and of the prompt, and every
// progress event the host sends (through a subscription of its own, beside the flow's).
const OBSERVE = `
const log = (window.__updateTimeline = []);
const note = (kind, detail) => log.push({ at: Date.now(), kind, detail });
let phase = null;
let percent = null;
let prompt = null;
const look = () => {
  const ring = document.querySelector('.titlebar-user-cluster .update-indicator');
  const nowPhase = ring ? ([...ring.classList].find((c) => c.startsWith('update-indicator--')) || '').slice(18) : null;
  if (nowPhase !== phase) {
    phase = nowPhase;
    if (nowPhase) note('phase', nowPhase);
  }
  const nowPercent = document.querySelector('.update-indicator-percent')?.textContent ?? null;
  if (nowPercent !== percent) {
    percent = nowPercent;
    if (nowPercent !== null) note('ring', nowPercent);
  }
  const box = document.querySelector('.update-prompt');
  const nowPrompt = box ? box.querySelector('.update-prompt-text strong')?.textContent ?? '' : null;
  if (nowPrompt !== prompt) {
    prompt = nowPrompt;
    note(nowPrompt === null ? 'prompt closed' : 'prompt', nowPrompt);
  }
};
new MutationObserver(look).observe(document.documentElement, {
  subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'],
});
look();
return window.__TARVO__.transformCallback((record) => note('event', record.payload));
`;

async function observe(app) {
  const handler = await app.session.executeSync(OBSERVE);
  const answer = await app.invoke("plugin:event|listen", { event: PROGRESS_EVENT, target: { kind: "Any" }, handler });
  assert.equal(answer.ok, true, JSON.stringify(answer));
}

const timeline = (app) => app.session.executeSync("return window.__updateTimeline;");
const phases = (entries) => entries.filter((e) => e.kind === "phase").map((e) => e.detail);

async function until(app, what, probe, timeoutMs = 60_000) {
  return waitFor(async () => probe(await timeline(app)), { what, timeoutMs, intervalMs: 100 });
}

/** Times relative to the first entry, one line each, for the run's report. */
function describeTimeline(entries, extra = []) {
  const all = [...entries, ...extra].sort((a, b) => a.at - b.at);
  const start = all[0]?.at ?? 0;
  return all.map(
    (e) =>
      `+${String(e.at - start).padStart(6)} ms  ${e.kind}${e.detail === undefined ? "" : ` ${JSON.stringify(e.detail)}`}`,
  );
}

/** Exit-code wrappers (exitCodeWrapper) in `work`, one per name. */
function wrapperIn(work) {
  return (program, name) => exitCodeWrapper(work, program, name);
}

const ringTitle = (app) =>
  app.session.executeSync(
    `return document.querySelector('.titlebar-user-cluster .update-indicator').getAttribute('title');`,
  );

describe("self-update through the web UI in the window", { timeout: 300_000 }, () => {
  let backend;
  let rig;
  let display;
  let work;
  let keepingExitCode;
  const apps = [];
  before(async () => {
    backend = await startTestBackend();
    rig = await startUpdateRig({ delivery: "slow" });
    display = await startDisplay();
    work = mkdtempSync(path.join(os.tmpdir(), "tarvo-update-ui-"));
    keepingExitCode = wrapperIn(work);
  });
  after(async () => {
    for (const app of apps) await app.stop();
    await display?.stop();
    await rig?.stop();
    await backend?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test(
    "signed in, the update is checked, downloaded, offered and installed; the program ends with 0",
    { timeout: 180_000 },
    async (t) => {
      rig.set({ signature: "prehashed", package: "elf" });
      const { wrapper, exitFile } = keepingExitCode(rigPrograms.launchingHost(), "launching");
      const installerOut = path.join(work, "installer.json");
      const app = await launchApp(display, {
        binary: wrapper,
        args: ["a b", "--from-test"],
        env: { ...rig.env, TMPDIR: work, TARVO_RIG_INSTALLER_OUT: installerOut },
      });
      apps.push(app);
      await observe(app);

      await signIn(app, seededUser("alice"));
      const seen = await until(app, "the prompt", (entries) => entries.some((e) => e.kind === "prompt") && entries);
      // The ring may first be drawn idle, in the moment before the flow's first check starts.
      assert.deepEqual(
        phases(seen).filter((p, i) => !(i === 0 && p === "idle")),
        ["checking", "downloading", "ready"],
      );
      const events = seen.filter((e) => e.kind === "event").map((e) => e.detail);
      const size = rig.packages.elf.bytes.length;
      assert.ok(events.length >= 2, `progress events: ${JSON.stringify(events)}`);
      assert.deepEqual(events.at(-1), { downloaded: size, total: size, percent: 100 });
      for (let i = 1; i < events.length; i += 1) assert.ok(events[i].downloaded >= events[i - 1].downloaded);
      // The ring followed the events while downloading.
      const ring = seen.filter((e) => e.kind === "ring").map((e) => Number(e.detail));
      assert.ok(ring.length >= 2 && ring.some((p) => p > 0 && p < 100), `ring percentages: ${ring}`);

      const dialog = await app.session.findElement(".update-prompt");
      assert.match(await dialog.text(), /Версия 0\.2\.9 загружена и готова к установке/);
      assert.match(await dialog.text(), /Что нового/);
      assert.equal(await ringTitle(app), `Обновление ${NEXT_PATCH_VERSION} готово к установке`);

      const install = await app.session.findElement(".update-prompt-btn--primary");
      assert.equal(await install.text(), "Установить");
      const clickedAt = Date.now();
      // The program may end while the click is still being answered.
      await install.click().catch(() => undefined);
      await waitFor(() => existsSync(exitFile), { timeoutMs: 60_000, what: "the program to end" });
      const endedAt = Date.now();
      const exitCode = readFileSync(exitFile, "utf8").trim();
      assert.equal(exitCode, "0");
      await waitFor(() => existsSync(installerOut), { timeoutMs: 30_000, what: "the installer to run" });
      const installer = JSON.parse(readFileSync(installerOut, "utf8"));
      assert.deepEqual(installer.arguments.slice(0, 2), ["a b", "--from-test"]);

      const lines = describeTimeline(seen, [
        { at: clickedAt, kind: 'click "Установить"' },
        { at: endedAt, kind: "program ended", detail: `exit code ${exitCode}` },
        { at: endedAt, kind: "installer ran", detail: installer.arguments },
      ]);
      for (const line of lines) t.diagnostic(line);
    },
  );

  test(
    'a tampered package never reaches "ready": the ring shows the error, and its click later fetches a good one',
    { timeout: 120_000 },
    async (t) => {
      rig.set({ signature: "tampered", package: "elf" });
      const app = await launchApp(display, {
        binary: rigPrograms.recordingHost(),
        env: { ...rig.env, TMPDIR: work, TARVO_UPDATE_LAUNCH_RECORD: path.join(work, "launch.json") },
      });
      apps.push(app);
      await observe(app);
      const downloadsBefore = rig.requests.filter((r) => r.url.startsWith("/pkg/")).length;

      await signIn(app, seededUser("alice"));
      const seen = await until(app, "the error ring", (entries) => phases(entries).includes("error") && entries);
      assert.ok(!phases(seen).includes("ready"), `phases: ${phases(seen)}`);
      assert.ok(!seen.some((e) => e.kind === "prompt"));
      // The whole package came down: it was refused for its signature, not for want of bytes.
      assert.ok(rig.requests.filter((r) => r.url.startsWith("/pkg/")).length > downloadsBefore);
      const size = rig.packages.elf.bytes.length;
      assert.deepEqual(seen.filter((e) => e.kind === "event").at(-1)?.detail, {
        downloaded: size,
        total: size,
        percent: 100,
      });
      assert.equal(await ringTitle(app), "Ошибка обновления");
      for (const line of describeTimeline(seen)) t.diagnostic(line);

      // The server is mended: a click on the ring checks again and this time the update is offered.
      rig.set({ signature: "prehashed" });
      await (await app.session.findElement(".titlebar-user-cluster .update-indicator")).click();
      await until(app, "the prompt after the retry", (entries) => entries.some((e) => e.kind === "prompt"));
      assert.equal(await ringTitle(app), `Обновление ${NEXT_PATCH_VERSION} готово к установке`);
    },
  );
  test(
    'a failed install is no dead end: "Установить" fetches the update again, and that one installs',
    { timeout: 120_000 },
    async (t) => {
      // A package the host cannot run: signed and downloaded, but of no installer kind.
      rig.set({ signature: "prehashed", package: "random" });
      const { wrapper, exitFile } = keepingExitCode(rigPrograms.recordingHost(), "recording");
      const launchRecord = path.join(work, "launch-after-retry.json");
      const app = await launchApp(display, {
        binary: wrapper,
        env: { ...rig.env, TMPDIR: work, TARVO_UPDATE_LAUNCH_RECORD: launchRecord },
      });
      apps.push(app);
      await observe(app);
      await signIn(app, seededUser("alice"));
      await until(app, "the prompt", (entries) => entries.some((e) => e.kind === "prompt"));
      await (await app.session.findElement(".update-prompt-btn--primary")).click();
      const error = await waitFor(() => app.session.findElement(".update-prompt-error").catch(() => null), {
        what: "the install error",
        timeoutMs: 30_000,
      });
      assert.equal(await error.text(), "Не удалось установить обновление");
      assert.equal(await ringTitle(app), `Обновление ${NEXT_PATCH_VERSION} готово к установке`);
      const packagesBefore = rig.requests.filter((r) => r.url.startsWith("/pkg/")).length;

      // The host let go of the package with the failed install; the page fetches the release again.
      rig.set({ package: "elf" });
      await (await app.session.findElement(".update-prompt-btn--primary")).click();
      const seen = await until(
        app,
        "the prompt again",
        (entries) => entries.filter((e) => e.kind === "prompt").length === 2 && entries,
      );
      assert.deepEqual(phases(seen).slice(-4), ["ready", "checking", "downloading", "ready"]);
      assert.deepEqual(
        rig.requests
          .filter((r) => r.url.startsWith("/pkg/"))
          .slice(packagesBefore)
          .map((r) => r.url),
        ["/pkg/elf"],
      );
      assert.equal((await app.session.findElements(".update-prompt-error")).length, 0);

      const clickedAt = Date.now();
      await (await app.session.findElement(".update-prompt-btn--primary")).click().catch(() => undefined);
      await waitFor(() => existsSync(exitFile), { timeoutMs: 60_000, what: "the program to end" });
      assert.equal(readFileSync(exitFile, "utf8").trim(), "0");
      const launch = JSON.parse(readFileSync(launchRecord, "utf8"));
      assert.match(launch.program, /Tarvo-0\.2\.9-installer$/);
      for (const line of describeTimeline(seen, [{ at: clickedAt, kind: 'click "Установить"' }])) t.diagnostic(line);
    },
  );
});
