// Runs the production web UI (dist/) in headless Chromium against the local test backend, all on loopback.
// Tests use startAll() once per file, newPage() per test, and stop() at the end.
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, beforeEach } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { SEED, startBackend } from "../backend/server.mjs";
import { managedByReact } from "../react-managed.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST_DIR = path.resolve(here, "../../dist");

/** The UI's base URL is this constant, so the backend has to be exactly here. */
export const BACKEND_PORT = 3001;
export const BACKEND_URL = `http://127.0.0.1:${BACKEND_PORT}`;

export const CHROMIUM_PATH = "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

async function fileIn(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const file = path.resolve(root, "." + path.posix.normalize("/" + decoded));
  // Never serve anything outside dist/, whatever the path says.
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  try {
    return (await stat(file)).isFile() ? file : null;
  } catch {
    return null;
  }
}

/** A static server for dist/ on loopback; unknown paths get index.html, as a single-page app expects. */
export async function startStaticServer(root = DIST_DIR) {
  const index = path.join(root, "index.html");
  try {
    await stat(index);
  } catch {
    throw new Error(`${index} is missing: build the web UI first (make build, or scripts/build-web.sh)`);
  }
  const server = createServer(async (req, res) => {
    try {
      const urlPath = new URL(req.url, "http://static.invalid").pathname;
      const file = (await fileIn(root, urlPath)) ?? index;
      const type = CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream";
      res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
      res.end(await readFile(file));
    } catch (err) {
      res.writeHead(500, { "Content-Type": "text/plain" });
      res.end(String(err));
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

/** The page's origin in the desktop window, the one origin a backend must admit for it. */
export const WINDOW_ORIGIN = "tarvo://localhost";

/**
 * The test backend on the UI's fixed address; a taken port is reported as such. `allowedOrigins` makes it
 * admit only those origins, as a real backend may.
 */
export async function startTestBackend({ allowedOrigins = null } = {}) {
  try {
    return await startBackend({ port: BACKEND_PORT, host: "127.0.0.1", allowedOrigins });
  } catch (err) {
    if (err?.code === "EADDRINUSE") {
      throw new Error(
        `port ${BACKEND_PORT} on 127.0.0.1 is taken, but the web UI only talks to ${BACKEND_URL}: ` +
          "stop whatever listens there (a backend from `make run`?) and run the tests again",
      );
    }
    throw err;
  }
}

function isLoopbackUrl(url) {
  try {
    const { protocol, hostname } = new URL(url);
    if (protocol === "data:" || protocol === "blob:") return true;
    return hostname === "127.0.0.1" || hostname === "localhost" || hostname === "[::1]";
  } catch {
    return false;
  }
}

/**
 * For pages that join a voice room: a fake microphone that needs no permission prompt, and loopback in the
 * peer connection's network list (a test's own network namespace has no other interface).
 */
export const MEDIA_FLAGS = [
  "--use-fake-ui-for-media-stream",
  "--use-fake-device-for-media-stream",
  "--allow-loopback-in-peer-connection",
];

export async function startBrowser({ extraFlags = [] } = {}) {
  const userDataDir = await mkdtemp(path.join(tmpdir(), "tarvo-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...CHROMIUM_FLAGS, ...extraFlags],
    // Each test clears what it needs; a persistent profile keeps one fresh folder per run.
  });
  // Far above what an action or a load takes here, so a busy or two-core machine fails on none of them.
  context.setDefaultTimeout(60_000);
  context.setDefaultNavigationTimeout(90_000);
  return {
    context,
    async stop() {
      await context.close().catch(() => {});
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Blocks every request that is not to loopback: these machines have no other network, and tests must not try. */
export async function confineToLoopback(page) {
  const blocked = [];
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (isLoopbackUrl(url)) return route.continue();
    blocked.push(url);
    return route.abort("blockedbyclient");
  });
  return blocked;
}

/**
 * Waits until the App runs the page. The static first screen of index.html shows before it and takes
 * typing but no clicks; from here on the screen is the App's (taken over, or drawn afresh in a browser),
 * so what a test clicks reaches it.
 */
export async function appStarted(page) {
  await page.waitForFunction(`(${managedByReact})(document.getElementById("root")?.firstElementChild)`);
}

/**
 * Backend, static site and browser together. newPage() opens the UI on a page with empty storage;
 * stop() tears everything down and may be called more than once.
 */
export async function startAll({ distDir = DIST_DIR, browserFlags = [] } = {}) {
  const started = [];
  try {
    let backend = await startTestBackend();
    started.push(() => backend.stop());
    const site = await startStaticServer(distDir);
    started.push(() => site.stop());
    const browser = await startBrowser({ extraFlags: browserFlags });
    started.push(() => browser.stop());

    const env = {
      get backend() {
        return backend;
      },
      /** Stops the backend (a test of an unreachable backend) and starts a fresh one on the same port. */
      async restartBackend() {
        await backend.stop();
        backend = await startTestBackend();
        return backend;
      },
      site,
      browser,
      /** Opens the UI with empty web storage; `path` is relative to the site's root. */
      async newPage({ path: pagePath = "/" } = {}) {
        for (const page of browser.context.pages()) await page.close();
        await browser.context.clearCookies();
        const page = await browser.context.newPage();
        page.blockedRequests = await confineToLoopback(page);
        // The profile lives as long as the run, so local storage would carry one test's session into the
        // next: wipe the site's storage before the UI first loads.
        const cdp = await browser.context.newCDPSession(page);
        await cdp.send("Storage.clearDataForOrigin", { origin: new URL(site.url).origin, storageTypes: "all" });
        await cdp.detach();
        await page.goto(new URL(pagePath, site.url).href);
        await appStarted(page);
        return page;
      },
      async stop() {
        while (started.length)
          await started
            .pop()()
            .catch(() => {});
      },
    };
    return env;
  } catch (err) {
    while (started.length)
      await started
        .pop()()
        .catch(() => {});
    throw err;
  }
}

/**
 * For the calling describe block: starts everything before its first test, resets the backend before
 * each test, and stops it all after the last test. The returned object is the started environment
 * from the first test on.
 */
export function startAllForSuite(options = {}) {
  const env = {};
  let started;
  before(async () => {
    started = await startAll(options);
    // Copied as descriptors, so `backend` stays the live getter across restartBackend().
    Object.defineProperties(env, Object.getOwnPropertyDescriptors(started));
  });
  after(async () => {
    await started?.stop();
  });
  beforeEach(async () => {
    await env.backend.reset();
  });
  return env;
}

/** The backend's seeded user with this login; every test backend starts from the same seed. */
export function seededUser(login) {
  const user = SEED.users.find((u) => u.login === login);
  if (!user) throw new Error(`the test backend seeds no user "${login}"`);
  return user;
}

/** Signs the user in at the backend directly, past the UI: the reply's { token, user }. */
export async function loginReply({ login, password }) {
  const reply = await fetch(`${BACKEND_URL}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login, password }),
  });
  return reply.json();
}

/** What the page holds under the session keys in each storage. */
export function readStorage(page) {
  return page.evaluate(() => {
    const pick = (s) => ({
      tarvo_token: s.getItem("tarvo_token"),
      tarvo_user: s.getItem("tarvo_user"),
      tarvo_remember_me: s.getItem("tarvo_remember_me"),
    });
    return { local: pick(localStorage), session: pick(sessionStorage) };
  });
}

/** The sign-in screen's parts, found the way a user finds them. */
export function authScreen(page) {
  return {
    tab: (name) => page.getByRole("tab", { name, exact: true }),
    login: page.getByLabel("Логин", { exact: true }),
    password: page.getByLabel("Пароль", { exact: true }),
    confirmation: page.getByLabel("Подтверждение пароля", { exact: true }),
    remember: page.getByRole("checkbox", { name: "Запомнить меня" }),
    submit: page.getByRole("button", { name: /^(Войти|Вход…|Зарегистрироваться|Регистрация…)$/ }),
    error: page.getByRole("alert"),
  };
}

/** Signs in through the screen and waits until the session is stored. */
export async function signIn(page, { login, password }, { remember = false } = {}) {
  const screen = authScreen(page);
  await screen.tab("Вход").click();
  await screen.login.fill(login);
  await screen.password.fill(password);
  if ((await screen.remember.isChecked()) !== remember) await screen.remember.click();
  await screen.submit.click();
  await page.waitForFunction(
    () => (sessionStorage.getItem("tarvo_token") ?? localStorage.getItem("tarvo_token")) !== null,
  );
}

/** Registers through the screen and waits until the session is stored. */
export async function register(page, { login, password }) {
  const screen = authScreen(page);
  await screen.tab("Регистрация").click();
  await screen.login.fill(login);
  await screen.password.fill(password);
  await screen.confirmation.fill(password);
  await screen.submit.click();
  await page.waitForFunction(() => localStorage.getItem("tarvo_token") !== null);
}
