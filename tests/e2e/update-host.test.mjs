// The host's update commands against the local HTTPS update server, run through the
// command-line driver (no window): every answer, event and state after each step.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rigPrograms, startUpdateRig } from "../update-rig/rig.mjs";
import { NEXT_MINOR_VERSION, NEXT_PATCH_VERSION, PROGRAM_VERSION } from "../program-version.mjs";

const T = { timeout: 60_000 };
const NOT_FOUND_PLATFORMS =
  'None of the fallback platforms `["linux-x86_64-elf", "linux-x86_64"]` were found in the response `platforms` object';
const OFFER = {
  version: NEXT_PATCH_VERSION,
  currentVersion: PROGRAM_VERSION,
  notes: "Что нового",
  date: "2025-12-31 23:59:59.25 +03:00:00",
};

// Runs the driver with `steps`; at each "pause" step `onPause(n)` runs before the driver goes on.
function drive(rig, steps, { forward = [], env = {}, program = rigPrograms.driver(), onPause } = {}) {
  const tmp = mkdtempSync(path.join(os.tmpdir(), "tarvo-update-test-"));
  const record = path.join(tmp, "launch.json");
  const child = spawn(program, [...forward.flatMap((a) => ["--forward", a]), ...steps], {
    env: { ...process.env, ...rig.env, TMPDIR: tmp, TARVO_UPDATE_LAUNCH_RECORD: record, ...env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const lines = [];
  let stderr = "";
  let buffered = "";
  let pauses = 0;
  child.stderr.on("data", (c) => (stderr += c));
  child.stdout.on("data", async (chunk) => {
    buffered += chunk;
    let nl;
    while ((nl = buffered.indexOf("\n")) >= 0) {
      const line = JSON.parse(buffered.slice(0, nl));
      buffered = buffered.slice(nl + 1);
      lines.push(line);
      if (line.paused) {
        const n = pauses++;
        Promise.resolve(onPause?.(n)).then(() => child.stdin.write("\n"));
      }
    }
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`driver did not finish: ${JSON.stringify(lines)} ${stderr}`));
    }, 50_000);
    child.on("error", reject);
    child.on("close", (code) => {
      clearTimeout(timer);
      const files = readdirSync(tmp).filter((f) => f !== "launch.json");
      resolve({
        code,
        stderr,
        lines,
        answers: lines.filter((l) => "step" in l),
        events: lines.filter((l) => "event" in l),
        states: lines.filter((l) => "state" in l).map((l) => l.state),
        record: existsSync(record) ? JSON.parse(readFileSync(record, "utf8")) : null,
        tmp,
        files,
        cleanup: () => rmSync(tmp, { recursive: true, force: true }),
      });
    });
  });
}

const answer = (ok, valueOrError) => (ok ? { ok, value: valueOrError } : { ok, error: valueOrError });

describe("update commands against the local update server", { timeout: 600_000 }, () => {
  let rig;
  before(async () => {
    rig = await startUpdateRig();
  });
  after(async () => {
    await rig?.stop();
  });
  const reset = (changes = {}) =>
    rig.set({
      scenario: "newer",
      version: NEXT_PATCH_VERSION,
      delivery: "length",
      package: "elf",
      signature: "prehashed",
      ...changes,
    });

  test("a check answers each manifest as expected and keeps what it found", T, async () => {
    const cases = [
      ["newer", {}, answer(true, OFFER), NEXT_PATCH_VERSION],
      [
        "newer",
        { version: `v${NEXT_MINOR_VERSION}` },
        answer(true, { ...OFFER, version: NEXT_MINOR_VERSION }),
        NEXT_MINOR_VERSION,
      ],
      ["equal", {}, answer(true, null), null],
      ["no-content", {}, answer(true, null), null],
      ["not-found", {}, answer(false, "Could not fetch a valid release JSON from the remote"), null],
      ["duplicate-key", {}, answer(false, "duplicate field `version`"), null],
      ["flat", {}, answer(true, { ...OFFER, notes: null, date: null }), NEXT_PATCH_VERSION],
      ["unknown-platform", {}, answer(false, NOT_FOUND_PLATFORMS), null],
    ];
    for (const [scenario, changes, expected, kept] of cases) {
      reset({ scenario, ...changes });
      const run = await drive(rig, ["check", "state"]);
      run.cleanup();
      assert.equal(run.code, 0, run.stderr);
      assert.deepEqual(run.answers[0], { step: "check", ...expected }, scenario);
      assert.deepEqual(run.states[0], { update: kept, package: null }, scenario);
    }
    for (const scenario of ["html", "malformed"]) {
      reset({ scenario });
      const run = await drive(rig, ["check"]);
      run.cleanup();
      assert.equal(run.answers[0].ok, false);
      assert.match(run.answers[0].error, /^error decoding response body: /, scenario);
    }
    const manifestRequest = rig.requests.findLast((r) => r.url === "/public/Tarvo/latest.json");
    assert.equal(manifestRequest.headers.accept, "application/json");
    assert.match(manifestRequest.headers["user-agent"], /^tarvo-updater\//);
  });

  test(
    "a failed check leaves a downloaded package; an empty one drops it; the same offer drops the bytes; an early install keeps the offer",
    T,
    async () => {
      const cases = [
        ["not-found", false, { update: NEXT_PATCH_VERSION, package: true }],
        ["no-content", true, { update: null, package: null }],
        ["newer", true, { update: NEXT_PATCH_VERSION, package: null }],
      ];
      for (const [scenario, ok, state] of cases) {
        reset();
        const run = await drive(rig, ["check", "download", "pause", "check", "state"], {
          onPause: () => rig.set({ scenario }),
        });
        run.cleanup();
        assert.equal(run.answers[1].ok, true, JSON.stringify(run.answers));
        assert.equal(run.answers[2].ok, ok, scenario);
        const after = run.states[0];
        assert.equal(after.update, state.update, scenario);
        assert.equal(after.package !== null, state.package !== null, scenario);
      }
      reset();
      // The same offer again drops the bytes; an install before the next download has nothing to run and
      // keeps the offer, which the download then fetches.
      const redo = await drive(rig, ["check", "download", "check", "install", "state", "download", "state"]);
      redo.cleanup();
      assert.deepEqual(redo.answers.slice(3), [
        { step: "install", ok: false, error: "no pending update" },
        { step: "download", ok: true, value: null },
      ]);
      assert.equal(redo.states[0].update, NEXT_PATCH_VERSION);
      assert.equal(redo.states[0].package, null);
      assert.equal(redo.states[1].update, NEXT_PATCH_VERSION);
      assert.notEqual(redo.states[1].package, null);
    },
  );

  test("a download reports every chunk, then finishes once and keeps the verified bytes", T, async () => {
    for (const [delivery, signature] of [
      ["length", "prehashed"],
      ["slow", "prehashed"],
      ["redirect", "prehashed"],
      ["length", "legacy"],
    ]) {
      reset({ delivery, signature });
      const size = rig.packages.elf.bytes.length;
      const run = await drive(rig, ["check", "download", "state"]);
      run.cleanup();
      assert.deepEqual(run.answers[1], { step: "download", ok: true, value: null }, `${delivery} ${signature}`);
      const progress = run.events.filter((e) => e.event === "app-update-download-progress").map((e) => e.payload);
      assert.ok(progress.length >= 1);
      let last = 0;
      for (const p of progress) {
        assert.deepEqual(Object.keys(p), ["downloaded", "total", "percent"]);
        assert.ok(p.downloaded > last);
        last = p.downloaded;
        assert.equal(p.total, size);
        // The share computed in single precision, printed as that float's shortest text.
        const share = Math.min(Math.fround(Math.fround(p.downloaded / p.total) * 100), 100);
        assert.equal(Math.fround(p.percent), share);
        assert.ok(String(p.percent).length <= 10, `${p.percent} is the float's own short text`);
      }
      assert.equal(last, size);
      assert.equal(progress.at(-1).percent, 100);
      assert.deepEqual(run.events.at(-1), { event: "app-update-download-finished", payload: null });
      assert.equal(run.events.filter((e) => e.event === "app-update-download-finished").length, 1);
      assert.deepEqual(run.states, [{ update: NEXT_PATCH_VERSION, package: size }]);
    }
    const accept = rig.requests.findLast((r) => r.url.includes("/pkg/")).headers.accept;
    assert.equal(accept, "application/octet-stream");

    reset({ delivery: "chunked" });
    const chunked = await drive(rig, ["check", "download"]);
    chunked.cleanup();
    assert.equal(chunked.answers[1].ok, true);
    for (const e of chunked.events.filter((x) => x.event === "app-update-download-progress")) {
      assert.equal(e.payload.total, null);
      assert.equal(e.payload.percent, null);
    }
  });

  test(
    "one limit holds every phase of the manifest request, and a manifest has its own size cap",
    { timeout: 240_000 },
    async () => {
      const connection = "the update server did not complete the connection within 2 seconds";
      const stalled = "the transfer stalled: less than 1 byte per second arrived for 2 seconds";
      const tooLarge = (limit) => `the update manifest is larger than the limit of ${limit} bytes`;
      const cases = [
        [
          "no TLS handshake",
          {},
          { TARVO_UPDATE_MANIFEST_URL: `${rig.silentOrigin}/public/Tarvo/latest.json` },
          connection,
        ],
        ["no answer to the request", { scenario: "silent" }, {}, stalled],
        ["headers, then nothing", { scenario: "stall" }, {}, stalled],
        ["2 MiB announced", { scenario: "huge" }, {}, tooLarge(1048576)],
        ["2 MiB chunked", { scenario: "huge-chunked" }, {}, tooLarge(1048576)],
        ["over a smaller cap", {}, { TARVO_UPDATE_MANIFEST_MAX_BYTES: "100" }, tooLarge(100)],
      ];
      for (const [what, changes, env, error] of cases) {
        // A pending offer from before must survive the failed check.
        reset();
        const run = await drive(rig, ["check", "pause", "check", "state"], {
          env,
          onPause: () => rig.set(changes),
        });
        run.cleanup();
        if (!Object.keys(env).length) assert.equal(run.answers[0].ok, true, what);
        assert.deepEqual(run.answers.at(-1), { step: "check", ok: false, error }, what);
        if (!Object.keys(env).length)
          assert.deepEqual(run.states, [{ update: NEXT_PATCH_VERSION, package: null }], what);
      }
      // The package's cap is not the manifest's: a manifest over the package cap but under its own is read.
      reset();
      const small = await drive(rig, ["check"], { env: { TARVO_UPDATE_MAX_BYTES: "100" } });
      small.cleanup();
      assert.equal(small.answers[0].ok, true, JSON.stringify(small.answers));
    },
  );

  // The test build's limits are short: the manifest's deadline 3 s, the package's floor 1 KiB/s over the 2 s idle limit.
  test(
    "a server that trickles ends a check at the manifest's deadline and a download at the package's floor",
    T,
    async () => {
      // A byte every 200 ms is above the 1 byte/s that counts as stalled, and would take minutes for a manifest.
      reset();
      const check = await drive(rig, ["check", "pause", "check", "state"], {
        env: { TARVO_UPDATE_MANIFEST_SECONDS: "3" },
        onPause: () => rig.set({ scenario: "trickle" }),
      });
      check.cleanup();
      assert.equal(check.answers[0].ok, true, JSON.stringify(check.answers));
      assert.deepEqual(check.answers[1], {
        step: "check",
        ok: false,
        error: "the transfer stalled: the update manifest did not arrive within 3 seconds",
      });
      assert.deepEqual(check.states, [{ update: NEXT_PATCH_VERSION, package: null }], "the earlier offer is kept");

      const floor = { TARVO_UPDATE_MIN_BYTES_PER_SECOND: "1024" };
      const cases = [
        ["slow", answer(true, null), { update: NEXT_PATCH_VERSION, package: rig.packages.elf.bytes.length }],
        [
          "trickle",
          answer(false, "the transfer stalled: less than 1024 bytes per second arrived for 2 seconds"),
          { update: NEXT_PATCH_VERSION, package: null },
        ],
      ];
      for (const [delivery, expected, state] of cases) {
        reset({ delivery });
        const run = await drive(rig, ["check", "download", "state"], { env: floor });
        run.cleanup();
        assert.deepEqual(run.answers[1], { step: "download", ...expected }, delivery);
        assert.deepEqual(run.states, [state], delivery);
      }
    },
  );

  test("a package server that never completes the handshake fails the download within the limit", T, async () => {
    reset({ delivery: "silent-host" });
    const run = await drive(rig, ["check", "download", "state"]);
    run.cleanup();
    assert.equal(run.answers[0].ok, true);
    assert.deepEqual(run.answers[1], {
      step: "download",
      ok: false,
      error: "the update server did not complete the connection within 2 seconds",
    });
    assert.deepEqual(run.states, [{ update: NEXT_PATCH_VERSION, package: null }]);
  });

  test("a failed download puts the update back without bytes and sends no finish", T, async () => {
    const cases = [
      [{ delivery: "not-found" }, "`Download request failed with status: 404 Not Found`"],
      [{ signature: "tampered" }, "the package's signature does not verify"],
      [{ signature: "wrong-key" }, "the package was signed with another key than the one this program trusts"],
      [{ signature: "garbage" }, /^invalid Base64 in the signature/],
      [{ delivery: "cut" }, /.+/],
      [{ delivery: "endless" }, "the update server's answer is larger than the limit of 1048576 bytes"],
      [{ delivery: "stall" }, "the transfer stalled: less than 1 byte per second arrived for 2 seconds"],
      [{ delivery: "http-url" }, /http/i],
      [{ delivery: "redirect-http" }, /http/i],
    ];
    for (const [changes, error] of cases) {
      reset(changes);
      const before = rig.requests.filter((r) => r.scheme === "http").length;
      const run = await drive(rig, ["check", "download", "state"]);
      run.cleanup();
      const what = JSON.stringify(changes);
      assert.equal(run.answers[0].ok, true, what);
      assert.equal(run.answers[1].ok, false, what);
      if (error instanceof RegExp) assert.match(run.answers[1].error, error, what);
      else assert.equal(run.answers[1].error, error, what);
      assert.deepEqual(run.states, [{ update: NEXT_PATCH_VERSION, package: null }], what);
      assert.equal(run.events.filter((e) => e.event === "app-update-download-finished").length, 0, what);
      assert.equal(rig.requests.filter((r) => r.scheme === "http").length, before, `${what}: nothing went over http`);
    }
    // An announced size above the cap is refused before any of the body is taken.
    reset();
    const capped = await drive(rig, ["check", "download", "state"], { env: { TARVO_UPDATE_MAX_BYTES: "1000" } });
    capped.cleanup();
    assert.equal(capped.answers[1].error, "the update server's answer is larger than the limit of 1000 bytes");
    assert.equal(capped.events.length, 0);
    assert.deepEqual(capped.states, [{ update: NEXT_PATCH_VERSION, package: null }]);

    // The next call downloads again from the first byte.
    reset({ delivery: "not-found" });
    const retry = await drive(rig, ["check", "download", "pause", "download", "state"], {
      onPause: () => rig.set({ delivery: "length" }),
    });
    retry.cleanup();
    assert.equal(retry.answers[1].ok, false);
    assert.deepEqual(retry.answers[2], { step: "download", ok: true, value: null });
    assert.equal(retry.states[0].package, rig.packages.elf.bytes.length);
  });

  test("the server must prove its name with a certificate the build trusts", T, async () => {
    reset();
    const untrusted = await drive(rig, ["check", "state"], { env: { TARVO_UPDATE_CA_FILE: rig.otherCaFile } });
    untrusted.cleanup();
    assert.equal(untrusted.answers[0].ok, false);
    assert.match(untrusted.answers[0].error, /certificate/i);
    assert.deepEqual(untrusted.states, [{ update: null, package: null }]);

    const systemStore = await drive(rig, ["check"], { env: { TARVO_UPDATE_CA_FILE: "" } });
    systemStore.cleanup();
    assert.equal(systemStore.answers[0].ok, false);

    const wrongName = await startUpdateRig({ certificate: "wrong-host" });
    try {
      const run = await drive(wrongName, ["check"]);
      run.cleanup();
      assert.equal(run.answers[0].ok, false);
      assert.match(run.answers[0].error, /name|subject|match/i);
    } finally {
      await wrongName.stop();
    }

    const plain = await drive(rig, ["check"], {
      env: { TARVO_UPDATE_MANIFEST_URL: `${rig.plainOrigin}/public/Tarvo/latest.json` },
    });
    plain.cleanup();
    assert.deepEqual(plain.answers[0], {
      step: "check",
      ok: false,
      error: "The configured updater endpoint must use a secure protocol like `https`.",
    });
    const badUrl = await drive(rig, ["check"], { env: { TARVO_UPDATE_MANIFEST_URL: "not a url" } });
    badUrl.cleanup();
    assert.match(badUrl.answers[0].error, /^invalid UPDATE_MANIFEST_URL: .+/);
  });

  test("two downloads at once: one fetches, the other finds nothing pending", T, async () => {
    reset({ delivery: "slow" });
    const run = await drive(rig, ["check", "downloads2", "state"]);
    run.cleanup();
    const downloads = run.answers.filter((a) => a.step === "download");
    assert.deepEqual(downloads.map((d) => (d.ok ? "ok" : d.error)).sort(), ["no pending update", "ok"]);
    assert.equal(run.events.filter((e) => e.event === "app-update-download-finished").length, 1);
    assert.equal(run.states[0].package, rig.packages.elf.bytes.length);
  });

  test("a poisoned update lock answers its text for every command and changes nothing", T, async () => {
    reset();
    const run = await drive(rig, ["check", "poison", "check", "download", "install", "state"]);
    run.cleanup();
    const poisoned = "poisoned lock: another task failed inside";
    assert.equal(run.answers[0].ok, true);
    assert.deepEqual(
      run.answers.slice(1).map((a) => a.error),
      [poisoned, poisoned, poisoned],
    );
    assert.deepEqual(run.states, ["poisoned"]);
    assert.equal(run.record, null);
  });

  test("installing a verified package starts it with the forwarded arguments and exits 0", T, async () => {
    for (const pkg of ["elf", "zip"]) {
      reset({ package: pkg });
      const run = await drive(rig, ["check", "download", "install", "state"], { forward: ["a b", "--flag"] });
      try {
        assert.equal(run.code, 0, run.stderr);
        assert.deepEqual(run.lines.at(-1), { exit: 0 }, "nothing after the exit");
        assert.equal(run.answers.filter((a) => a.step === "install").length, 0, "the install is never answered");
        assert.deepEqual(run.record.arguments, ["a b", "--flag"]);
        assert.equal(run.record.windowsParameters, null);
        const folder = path.basename(run.record.folder);
        assert.match(folder, /^Tarvo-0\.2\.9-updater-[A-Za-z0-9]{6}$/);
        assert.equal(path.dirname(run.record.folder), run.tmp);
        assert.equal(statSync(run.record.folder).mode & 0o777, 0o700);
        assert.equal(statSync(run.record.program).mode & 0o777, 0o700);
        if (pkg === "elf") {
          assert.equal(run.record.program, path.join(run.record.folder, `Tarvo-${NEXT_PATCH_VERSION}-installer`));
          assert.deepEqual(readFileSync(run.record.program), rig.packages.elf.bytes);
        } else {
          assert.equal(run.record.program, path.join(run.record.folder, "setup"));
          assert.ok(existsSync(path.join(run.record.folder, "readme.txt")));
        }
      } finally {
        run.cleanup();
      }
    }
  });

  test("bad bytes are refused, leave nothing on disk and nothing pending", T, async () => {
    reset({ package: "random" });
    const run = await drive(rig, ["check", "download", "install", "install", "state"]);
    run.cleanup();
    assert.equal(run.code, 0);
    assert.deepEqual(run.answers.slice(1), [
      { step: "download", ok: true, value: null },
      { step: "install", ok: false, error: "invalid updater binary format" },
      { step: "install", ok: false, error: "no pending update" },
    ]);
    assert.deepEqual(run.files, []);
    assert.deepEqual(run.states, [{ update: null, package: null }]);
  });

  test("the real start runs the installer in its own session with its input at the end", T, async () => {
    reset();
    const out = path.join(mkdtempSync(path.join(os.tmpdir(), "tarvo-installer-out-")), "args.json");
    const run = await drive(rig, ["check", "download", "install"], {
      program: rigPrograms.driverWithLaunch(),
      forward: ["a b", "", '-x="1"'],
      env: { TARVO_RIG_INSTALLER_OUT: out },
    });
    try {
      assert.equal(run.code, 0, run.stderr);
      assert.deepEqual(run.lines.at(-1), { exit: 0 });
      const deadline = Date.now() + 20_000;
      while (!existsSync(out) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(JSON.parse(readFileSync(out, "utf8")), {
        arguments: ["a b", "", '-x="1"'],
        stdinAtEnd: true,
        sessionLeader: true,
      });
    } finally {
      run.cleanup();
      rmSync(path.dirname(out), { recursive: true, force: true });
    }
  });
});
