// Runs the real program under Xvfb, driven by WebKitWebDriver, and cleans up after itself.
//
// Every process started here carries a per-run marker in its environment, so teardown can find
// and end the program's web and network processes too, even when the driver or the program died
// without cleaning up its children.

import { spawn, execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { claimDisplayNumber } from "./display-number.mjs";
import { driverStatus, newSession } from "./webdriver.mjs";

const execFileUnbounded = promisify(execFile);
// Every helper program gets a deadline: an X tool that hangs on a busy display must fail the test, not stall the run.
// It is far above what a tool needs even on a loaded machine, where a start alone can take seconds.
export function runTool(command, args, options = {}) {
  return execFileUnbounded(command, args, { timeout: 30_000, killSignal: "SIGKILL", ...options });
}
export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const MARKER = "TARVO_E2E_RUN";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function buildDir() {
  return path.resolve(process.env.TARVO_BUILD_DIR || path.join(repoRoot, "build"));
}

export function programPath(name = "tarvo-automation") {
  return path.join(buildDir(), "src", name);
}

// Polls `probe` until it gives a truthy value; throws with `what` after `timeoutMs`. The default is far
// above what any state here takes on an idle machine, so a busy or two-core one does not fail on it.
export async function waitFor(probe, { timeoutMs = 30_000, intervalMs = 50, what = "condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
    }
    await sleep(intervalMs);
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

function waitExit(child, ms) {
  if (exited(child)) return Promise.resolve(true);
  return new Promise((resolve) => {
    const t = setTimeout(() => resolve(false), ms);
    child.once("exit", () => {
      clearTimeout(t);
      resolve(true);
    });
  });
}

// Ends a child we spawned (as its own process group), politely first.
async function stopChild(child, graceMs = 3_000) {
  if (!child || exited(child)) return;
  const signal = (sig) => {
    try {
      process.kill(-child.pid, sig);
    } catch {
      try {
        child.kill(sig);
      } catch {
        /* already gone */
      }
    }
  };
  signal("SIGTERM");
  if (!(await waitExit(child, graceMs))) {
    signal("SIGKILL");
    await waitExit(child, graceMs);
  }
}

// Pids of live processes whose environment holds MARKER=runId.
export function markedPids(runId) {
  const needle = Buffer.from(`${MARKER}=${runId}\0`);
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`);
      if (Buffer.concat([env, Buffer.from("\0")]).includes(needle)) pids.push(Number(entry));
    } catch {
      /* gone, or not ours to read */
    }
  }
  return pids;
}

async function killMarked(runId) {
  for (const sig of ["SIGTERM", "SIGKILL"]) {
    const pids = markedPids(runId);
    if (!pids.length) return;
    for (const pid of pids) {
      try {
        process.kill(pid, sig);
      } catch {
        /* gone */
      }
    }
    await waitFor(() => markedPids(runId).length === 0, { timeoutMs: 2_000, what: "marked processes to end" }).catch(
      () => {},
    );
  }
}

// What is still running, so that an interrupted test file does not leave a display, a driver
// or the program behind: `after` hooks do not run when the runner stops a file early.
const liveChildren = new Set();
const liveRuns = new Set();
let exitHooked = false;

function killEverythingNow() {
  for (const child of liveChildren) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      /* gone */
    }
  }
  for (const runId of liveRuns) {
    for (const pid of markedPids(runId)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* gone */
      }
    }
  }
}

function hookExit() {
  if (exitHooked) return;
  exitHooked = true;
  process.on("exit", killEverythingNow);
  for (const [signal, code] of [
    ["SIGINT", 130],
    ["SIGTERM", 143],
  ]) {
    process.once(signal, () => process.exit(code));
  }
}

function spawnLogged(command, args, { env, name, cwd, stdio = ["ignore", "pipe", "pipe"] } = {}) {
  hookExit();
  const child = spawn(command, args, { env, cwd, stdio, detached: true });
  liveChildren.add(child);
  child.once("exit", () => liveChildren.delete(child));
  const log = [];
  const keep = (chunk) => {
    log.push(chunk.toString());
    if (log.length > 200) log.splice(0, log.length - 200);
  };
  child.stdout?.on("data", keep);
  child.stderr?.on("data", keep);
  child.on("error", (e) => log.push(`${name}: ${e.message}\n`));
  child.log = () => log.join("");
  return child;
}

// openbox managing the display, known by the check window it names on the root. A start that never gets there
// (seen once in a full run: no sign of it after a minute) is ended and made again, and what each attempt printed
// goes into the error, so a display without a manager fails with its reason.
async function startWindowManager(env, { attempts = 3, attemptMs = 20_000 } = {}) {
  const tried = [];
  for (let attempt = 1; attempt <= attempts; attempt += 1) {
    const wm = spawnLogged("openbox", ["--sm-disable"], { env, name: "openbox" });
    try {
      const state = await waitFor(
        async () => {
          if (exited(wm)) return "ended";
          const { stdout } = await runTool("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
          return /window id/.test(stdout) && "managing";
        },
        { what: "openbox to manage the display", timeoutMs: attemptMs },
      );
      if (state === "managing") return wm;
      tried.push(`attempt ${attempt}: openbox ended (${wm.exitCode ?? wm.signalCode})\n${wm.log()}`);
    } catch (e) {
      tried.push(`attempt ${attempt}: ${e.message}\n${wm.log()}`);
      await stopChild(wm);
    }
  }
  throw new Error(`openbox never managed ${env.DISPLAY}:\n${tried.join("\n")}`);
}

// An X display of its own on a number held for it (see display-number.mjs), optionally with openbox managing
// windows. With `fbdir`, Xvfb keeps the screen's pixels in an XWD file there (Xvfb_screen0) that can be read at
// any time. -displayfd still tells when the server is ready.
export async function startDisplay({ windowManager = false, runId = randomUUID(), fbdir = null } = {}) {
  const env = { ...process.env, [MARKER]: runId };
  const fb = fbdir ? ["-fbdir", fbdir] : [];
  const held = claimDisplayNumber();
  const xvfb = spawnLogged(
    "Xvfb",
    [`:${held.number}`, "-nolock", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", ...fb],
    { env, name: "Xvfb", stdio: ["ignore", "pipe", "pipe", "pipe"] },
  );
  let wm;
  try {
    const number = await new Promise((resolve, reject) => {
      let out = "";
      const t = setTimeout(() => reject(new Error(`Xvfb did not start: ${xvfb.log()}`)), 60_000);
      xvfb.stdio[3].on("data", (c) => {
        out += c.toString();
        if (out.includes("\n")) {
          clearTimeout(t);
          resolve(out.trim());
        }
      });
      xvfb.once("exit", (code) => {
        clearTimeout(t);
        reject(new Error(`Xvfb exited with ${code}: ${xvfb.log()}`));
      });
    });
    const display = `:${number}`;
    if (windowManager) wm = await startWindowManager({ ...env, DISPLAY: display });
    return {
      display,
      runId,
      env: { ...env, DISPLAY: display },
      async stop() {
        await stopChild(wm);
        await stopChild(xvfb);
        held.release();
      },
    };
  } catch (e) {
    await stopChild(wm);
    await stopChild(xvfb);
    held.release();
    throw e;
  }
}

// The program's own folders, fresh per launch, so nothing of the user's home is read or written.
export function freshHome(prefix = "tarvo-e2e-") {
  const root = mkdtempSync(path.join(os.tmpdir(), prefix));
  return {
    root,
    env: {
      HOME: root,
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_CACHE_HOME: path.join(root, "cache"),
      XDG_STATE_HOME: path.join(root, "state"),
    },
  };
}

// Calls the bridge from the current page; {ok, value} or {ok: false, error} with the error as the
// page received it. Errors that are not strings arrive tagged, so a test can tell them apart.
const INVOKE_SCRIPT = `
const [cmd, args, done] = arguments;
const bridge = window.__TARVO__;
if (!bridge || typeof bridge.invoke !== 'function') { done({ ok: false, noBridge: true }); return; }
const describe = (e) => (typeof e === 'string' ? e
  : { nonString: true, type: typeof e, text: String(e && e.message !== undefined ? e.message : e) });
try {
  Promise.resolve(bridge.invoke(cmd, args)).then(
    (v) => done({ ok: true, value: v === undefined ? null : v }),
    (e) => done({ ok: false, error: describe(e) }));
} catch (e) { done({ ok: false, error: describe(e), threw: true }); }
`;

export class App {
  constructor({ session, driver, home, ownsHome = true, dataDir, display, runId }) {
    this.session = session;
    this.driver = driver;
    this.home = home;
    this.ownsHome = ownsHome;
    this.dataDir = dataDir;
    this.display = display;
    this.runId = runId;
  }

  invoke(cmd, args = {}, timeoutMs = 45_000) {
    return this.session.executeAsync(INVOKE_SCRIPT, [cmd, args], timeoutMs + 5_000);
  }

  // The host's own page, loaded and with its bridge in place. A first start on a loaded machine (web
  // and network processes, the bundle) can take most of a minute.
  async waitForPage(timeoutMs = 90_000) {
    await waitFor(() => this.session.executeSync('return document.readyState === "complete" && !!window.__TARVO__;'), {
      timeoutMs,
      what: "the local page and its bridge",
    });
  }

  // The X window id of the program's top-level window (the only one with a title on this display).
  async windowId() {
    const env = { ...process.env, DISPLAY: this.display };
    const ids = await waitFor(
      async () => {
        const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--name", "."], { env });
        return stdout.trim().split(/\s+/).filter(Boolean);
      },
      { what: "a visible window" },
    );
    return ids[ids.length - 1];
  }

  // Ends the program; `keepHome` leaves its folders for a later launch (a restart).
  async stop({ keepHome = false } = {}) {
    try {
      await this.session.delete();
    } catch {
      /* the program may already be gone */
    }
    await stopChild(this.driver);
    await killMarked(this.runId);
    liveRuns.delete(this.runId);
    if (this.ownsHome && !keepHome) rmSync(this.home.root, { recursive: true, force: true });
  }
}

// Starts a driver with a fresh home and opens a session on the automation build of the program. A `home`
// from freshHome() starts it on that one instead, as a user reopening the program; the caller removes it.
// `prepareHome(home)` may put files into the home before the program starts.
export async function launchApp(
  display,
  {
    binary = programPath(),
    args = [],
    waitForPage = true,
    home: givenHome = null,
    env: extraEnv = {},
    prepareHome = undefined,
  } = {},
) {
  if (!existsSync(binary)) {
    throw new Error(`${binary} does not exist: build the program first (or set TARVO_BUILD_DIR)`);
  }
  const runId = randomUUID();
  liveRuns.add(runId);
  const home = givenHome ?? freshHome();
  await prepareHome?.(home);
  const port = await freePort();
  const env = { ...process.env, ...home.env, ...extraEnv, DISPLAY: display.display, [MARKER]: runId };
  delete env.WAYLAND_DISPLAY;
  // The program inherits the driver's folder: a relative path it writes lands in the throwaway home.
  const driver = spawnLogged("WebKitWebDriver", [`--port=${port}`], { env, cwd: home.root, name: "WebKitWebDriver" });
  const base = `http://127.0.0.1:${port}`;
  const app = new App({
    session: null,
    driver,
    home,
    ownsHome: givenHome === null,
    dataDir: path.join(home.env.XDG_DATA_HOME, "com.tarvosoft.app"),
    display: display.display,
    runId,
  });
  try {
    await waitFor(async () => (await driverStatus(base)).ready !== undefined, {
      what: "WebKitWebDriver",
      timeoutMs: 60_000,
    });
    app.sessionRequestedAt = Date.now();
    app.session = await newSession(base, { binary, args, timeoutMs: 120_000 });
    await app.session.setTimeouts({ script: 60_000, pageLoad: 120_000, implicit: 0 });
    if (waitForPage) await app.waitForPage();
    return app;
  } catch (e) {
    const log = driver.log();
    await app.stop();
    if (!log) throw e;
    // Some errors carry a read-only message, so the driver's log travels in a new error.
    throw new Error(`${e?.message ?? e}\n--- driver log ---\n${log}`, { cause: e });
  }
}

/**
 * An HTTP server on loopback answering through `handler`, at a port of its own. `stop` ends every connection
 * it still holds (a test's hanging or trickling answers included) before it closes, so no test waits on one.
 */
export async function serveOnLoopback(handler) {
  const server = createServer(handler);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    base: `http://127.0.0.1:${port}`,
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// A tiny static HTTP server on loopback: `routes` maps a path to [content type, body].
export async function startStaticServer(routes) {
  const served = await serveOnLoopback((req, res) => {
    const url = new URL(req.url, "http://x");
    const route = routes[url.pathname];
    if (!route) {
      res.writeHead(404, { "content-type": "text/plain" }).end("not found");
      return;
    }
    const [type, body] = route;
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(body);
  });
  return { port: served.port, url: served.base, stop: served.stop };
}

export async function xdotool(display, ...args) {
  const { stdout } = await runTool("xdotool", args.map(String), {
    env: { ...process.env, DISPLAY: display.display ?? display },
  });
  return stdout.trim();
}

// Geometry and decoration of an X window as xwininfo reports it.
export async function windowInfo(display, windowId) {
  const { stdout } = await runTool("xwininfo", ["-id", String(windowId)], {
    env: { ...process.env, DISPLAY: display.display ?? display },
  });
  const num = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(stdout)?.[1]);
  return {
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
    raw: stdout,
  };
}

// Puts the pointer at the screen point (x, y) and waits until it is there. `mousemove --sync` alone waits
// for a motion, so it would hang when the pointer already rests on the point (as after a drag that moved
// the window and the pointer by the same amount).
export async function movePointer(display, x, y) {
  const at = Object.fromEntries(
    (await xdotool(display, "getmouselocation", "--shell")).split("\n").map((l) => l.split("=")),
  );
  if (Number(at.X) === x && Number(at.Y) === y) return;
  await xdotool(display, "mousemove", "--sync", x, y);
}

// Presses the first button at the screen point (x, y), pulls the pointer by (dx, dy) in ten steps
// and lets go. `holdMs` paces the input as a hand does: the pause between press and move. What the
// drag did the caller waits for (waitForWindow), as the window manager moves the window in its own time.
export async function pointerDrag(display, x, y, dx, dy, { holdMs = 300 } = {}) {
  await movePointer(display, x, y);
  await xdotool(display, "mousedown", 1);
  await sleep(holdMs);
  for (let i = 1; i <= 10; i++) {
    await xdotool(display, "mousemove", x + Math.round((dx * i) / 10), y + Math.round((dy * i) / 10));
    await sleep(30);
  }
  await xdotool(display, "mouseup", 1);
}

// Polls the window's geometry until `fits(info)` holds and answers it; fails naming `what` and the
// last geometry seen.
export async function waitForWindow(display, windowId, fits, what) {
  let last;
  try {
    return await waitFor(
      async () => {
        last = await windowInfo(display, windowId);
        return fits(last) ? last : null;
      },
      { what },
    );
  } catch (e) {
    const seen = last && { x: last.x, y: last.y, width: last.width, height: last.height };
    throw new Error(`${e.message} (last seen ${JSON.stringify(seen)})`, { cause: e });
  }
}

// A program to start instead of `program` that runs it and then writes its exit code to `exitFile`
// (whole: the file appears only once written), so a test can tell a clean end from a crash.
export function exitCodeWrapper(dir, program, name = "tarvo-exit-code") {
  const exitFile = path.join(dir, `${name}.exit-code`);
  const wrapper = path.join(dir, name);
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${program}" "$@"\ncode=$?\necho $code > "${exitFile}.part" && mv "${exitFile}.part" "${exitFile}"\n`,
  );
  chmodSync(wrapper, 0o755);
  return { wrapper, exitFile };
}
