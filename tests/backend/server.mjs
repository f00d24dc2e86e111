// The local chat backend for development and tests: REST under /api/, the live socket at /ws, test controls
// under /__test/. Run it with `node tests/backend/server.mjs [--port N] [--media-url URL] [--media-key KEY]
// [--allow-origin ORIGIN]...` (the media server's secret comes from LIVEKIT_API_SECRET) or import startBackend.
import { randomBytes } from "node:crypto";
import { createServer } from "node:http";
import { isIP } from "node:net";
import { pathToFileURL } from "node:url";
import { ActivityLog } from "./activity-log.mjs";
import { handleApi, userForToken } from "./api-routes.mjs";
import { BANNER_IMAGE_PREFIX, bannerImage } from "./banner-images.mjs";
import {
  CORS_PREFLIGHT,
  endSocketWithError,
  HttpError,
  parseJsonBody,
  readBody,
  sendEmpty,
  sendError,
  sendJson,
  sendRaw,
} from "./http-io.mjs";
import { Overrides } from "./overrides.mjs";
import { RequestHold } from "./request-hold.mjs";
import { RequestSwallow } from "./request-swallow.mjs";
import { BUSY_CHANNEL_ID, BUSY_CHANNEL_MESSAGES, SEED_CHANNELS, SEED_GROUPS, SEED_USERS } from "./seed.mjs";
import { SocketHub } from "./socket-hub.mjs";
import { HeldUpgrades } from "./socket-faults.mjs";
import { Store } from "./store.mjs";
import { handleTestControl } from "./control-routes.mjs";

export { REDACTED } from "./activity-log.mjs";

export const SEED = Object.freeze({
  users: SEED_USERS,
  groups: SEED_GROUPS,
  channels: SEED_CHANNELS,
  busyChannelId: BUSY_CHANNEL_ID,
  busyChannelMessages: BUSY_CHANNEL_MESSAGES,
});

const CONTROL_PREFIX = "/__test/";

function isLoopback(host) {
  if (host === "localhost") return true;
  if (isIP(host) === 4) return host.startsWith("127.");
  return host === "::1";
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Admission by the Origin header. Without a list every origin passes (the reply says "*"). With one,
// as a real backend may run, a browser request or socket upgrade from an origin not on the list is
// refused with 403; a request without an Origin (not from a page: a tool, a Node test) passes.
function originPolicy(allowedOrigins) {
  if (allowedOrigins == null) return { admits: () => true, corsFor: () => undefined };
  if (!Array.isArray(allowedOrigins) || !allowedOrigins.every((o) => typeof o === "string" && o !== "")) {
    throw new TypeError("allowedOrigins must be a list of origins");
  }
  const allowed = new Set(allowedOrigins);
  const admits = (origin) => origin === undefined || allowed.has(origin);
  return { admits, corsFor: (origin) => (origin !== undefined && allowed.has(origin) ? origin : null) };
}

export async function startBackend({
  port = 3001,
  host = "127.0.0.1",
  mediaUrl = null,
  mediaKey = null,
  mediaSecret = null,
  secret = null,
  allowedOrigins = null,
} = {}) {
  // The backend is for this machine only; it must never answer on a network address.
  if (!isLoopback(host)) throw new Error(`the test backend listens on loopback only, not on ${host}`);
  const origins = originPolicy(allowedOrigins);

  const startMedia = checkedMedia({ url: mediaUrl, key: mediaKey, secret: mediaSecret });
  const key = secret ?? randomBytes(32);
  const store = new Store();
  await store.reset();
  const activity = new ActivityLog();
  const overrides = new Overrides();
  const ctx = { store, key, media: startMedia, hub: null };
  const hub = new SocketHub({ log: activity, authenticate: (token) => userForToken(ctx, token) });
  ctx.hub = hub;
  let refusing = false;
  const held = new HeldUpgrades(activity);
  const requestHold = new RequestHold();
  const swallow = new RequestSwallow(activity);

  const controls = {
    // Back to the seed data with no overrides, no refusal and an empty log. Open sockets stay: seed channel ids
    // do not change, so their subscriptions still mean the same channels.
    async reset() {
      await store.reset();
      overrides.clear();
      refusing = false;
      held.holding = false;
      hub.dropAfter(null);
      requestHold.set(false);
      swallow.set(false);
      activity.clear();
      ctx.media = startMedia;
    },
    // Where the voice-token route sends clients, the API key named in its room tokens and the secret they are
    // signed with (the backend's own key when none is given); a null URL brings back the bare 503 of a backend
    // without a media server.
    setMedia({ url, key: apiKey = null, secret: signingKey = null }) {
      ctx.media = checkedMedia({ url, key: apiKey, secret: signingKey });
    },
    override: (o) => overrides.add(o),
    overrides: () => overrides.list(),
    clearOverrides: () => overrides.clear(),
    log: () => activity.snapshot(),
    clearLog: () => activity.clear(),
    push: (channelId, text) => hub.sendText(channelId, text),
    closeSockets: (code, reason) => hub.closeAll(code, reason),
    refuse(on) {
      refusing = Boolean(on);
    },
    ...socketFaultControls(hub, held),
    // A backend that takes the connection and then never answers, until released (request-hold.mjs).
    holdRequests: (on, only = null) => requestHold.set(Boolean(on), only),
    // A path that takes requests and never answers them, not even later (request-swallow.mjs).
    swallowRequests: (on, only = null) => swallow.set(Boolean(on), only),
    swallowedOpen: () => swallow.open,
  };

  async function answerApi(req, res, path, url, raw) {
    const parsed = parseJsonBody(raw);
    const seq = activity.request({
      method: req.method,
      path,
      searchParams: url.searchParams,
      headers: req.headers,
      body: parsed.ok ? parsed.value : null,
      invalidJson: !parsed.ok,
    });

    if (!origins.admits(req.headers.origin)) throw new HttpError(403, "Origin not allowed");
    if (swallow.takes(req.method, path)) return swallow.keep(res, seq);
    await requestHold.pass(req.method, path);
    const override = overrides.take(req.method, path, url.searchParams);
    if (override) {
      if (override.delayMs > 0) await sleep(override.delayMs);
      if (override.status !== null) return sendRaw(res, override.status, override.contentType, override.body);
    }
    if (req.method === "OPTIONS") return sendEmpty(res, 204, CORS_PREFLIGHT);
    if (!parsed.ok) throw new HttpError(400, "invalid JSON");
    const answer = path.startsWith("/api/")
      ? await handleApi(ctx, req, { path, searchParams: url.searchParams, body: parsed.value })
      : null;
    if (!answer) throw new HttpError(404, "Not found");
    const [status, value] = answer;
    return value === undefined ? sendEmpty(res, status) : sendJson(res, status, value);
  }

  async function onRequest(req, res) {
    const url = new URL(req.url, "http://backend.invalid");
    const path = url.pathname;
    const isControl = path.startsWith(CONTROL_PREFIX);
    // Refusing drops the connection before any answer; the controls stay reachable so a test can switch it off.
    if (refusing && !isControl) return req.socket.destroy();
    const corsOrigin = origins.corsFor(req.headers.origin);
    if (corsOrigin !== undefined) res.corsOrigin = corsOrigin;
    if (req.method === "GET" && path.startsWith(BANNER_IMAGE_PREFIX)) return sendBannerImage(res, path);
    try {
      const { raw, tooLarge } = await readBody(req);
      if (tooLarge) throw new HttpError(413, "Request body too large");
      if (isControl) {
        if (req.method === "OPTIONS") return sendEmpty(res, 204, CORS_PREFLIGHT);
        const parsed = parseJsonBody(raw);
        if (!parsed.ok) throw new HttpError(400, "invalid JSON");
        const answer = await handleTestControl(controls, req.method, path, parsed.value);
        if (!answer) throw new HttpError(404, "Not found");
        return sendJson(res, answer[0], answer[1]);
      }
      await answerApi(req, res, path, url, raw);
    } catch (err) {
      if (res.headersSent) return res.destroy();
      if (err instanceof HttpError) return sendError(res, err.status, err.message);
      console.error("backend: request failed:", err?.stack ?? err);
      sendError(res, 500, "Internal server error");
    }
  }

  function sendBannerImage(res, path) {
    const image = bannerImage(path);
    if (!image) return sendError(res, 404, "Not found");
    res.writeHead(200, { "Content-Type": "image/png", "Content-Length": image.length });
    res.end(image);
  }

  const server = createServer((req, res) => void onRequest(req, res));
  server.on("upgrade", (req, socket, head) => {
    socket.on("error", () => {});
    if (refusing) return socket.destroy();
    const url = new URL(req.url, "http://backend.invalid");
    activity.request({
      method: req.method,
      path: url.pathname,
      searchParams: url.searchParams,
      headers: req.headers,
      body: null,
    });
    if (held.holding) return held.hold(socket);
    if (!origins.admits(req.headers.origin)) return endSocketWithError(socket, 403, "Forbidden", "Origin not allowed");
    hub.handleUpgrade(req, socket, head, url);
  });
  // Requests too broken to parse still get an error object the UI can show, with the cross-origin header.
  server.on("clientError", (err, socket) => {
    if (!socket.writable) return socket.destroy();
    const [status, reason] =
      err.code === "HPE_HEADER_OVERFLOW" ? [431, "Request Header Fields Too Large"] : [400, "Bad Request"];
    endSocketWithError(socket, status, reason, reason);
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const boundPort = server.address().port;
  const urlHost = host.includes(":") ? `[${host}]` : host;

  let stopped = null;
  return {
    port: boundPort,
    url: `http://${urlHost}:${boundPort}`,
    seed: SEED,
    ...controls,
    stop() {
      stopped ??= new Promise((resolve) => {
        hub.terminateAll();
        held.dropAll();
        server.close(() => resolve());
        server.closeAllConnections();
      });
      return stopped;
    },
  };
}

// The controls of the live socket's faults (socket-faults.mjs): held upgrades, sockets dropped as they open and
// silenced sockets.
function socketFaultControls(hub, held) {
  return {
    holdSockets(on) {
      held.holding = on;
    },
    dropSockets(on, afterMs = 0) {
      if (on && typeof afterMs !== "number") throw new TypeError("afterMs must be a number of 0 or more");
      hub.dropAfter(on ? afterMs : null);
    },
    silenceSockets: () => hub.silenceAll(),
  };
}

/** The media settings, checked: a URL (or null), and an API key and secret that name a real server's access. */
export function checkedMedia({ url = null, key = null, secret = null }) {
  if (url !== null && (typeof url !== "string" || !/^(wss?|https?):\/\/./.test(url))) {
    throw new TypeError("url must be a ws, wss, http or https URL, or null");
  }
  for (const [name, value] of [
    ["key", key],
    ["secret", secret],
  ]) {
    if (value !== null && (typeof value !== "string" || value === "")) {
      throw new TypeError(`${name} must be a non-empty text`);
    }
  }
  if (key !== null && secret === null) throw new TypeError("a key needs the secret that goes with it");
  return { url, key, secret };
}

// A real media server's settings come from the environment under the names its own tools use; options win.
// The secret is read from the environment only, so it never shows in the process list.
function parseArgs(argv, env = process.env) {
  const fromEnv = (name) => (env[name] === undefined || env[name] === "" ? undefined : env[name]);
  const options = {
    mediaUrl: fromEnv("LIVEKIT_URL"),
    mediaKey: fromEnv("LIVEKIT_API_KEY"),
    mediaSecret: fromEnv("LIVEKIT_API_SECRET"),
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === "--port") {
      const text = value();
      if (!/^\d+$/.test(text) || Number(text) > 65535) throw new Error(`bad port: ${text}`);
      options.port = Number(text);
    } else if (arg === "--media-url") {
      options.mediaUrl = value();
    } else if (arg === "--media-key") {
      options.mediaKey = value();
    } else if (arg === "--allow-origin") {
      (options.allowedOrigins ??= []).push(value());
    } else {
      throw new Error(`unknown option: ${arg}`);
    }
  }
  for (const name of Object.keys(options)) if (options[name] === undefined) delete options[name];
  if (options.mediaUrl !== undefined && (options.mediaKey === undefined) !== (options.mediaSecret === undefined)) {
    throw new Error("a media server needs both its API key (LIVEKIT_API_KEY or --media-key) and LIVEKIT_API_SECRET");
  }
  checkedMedia({ url: options.mediaUrl ?? null, key: options.mediaKey ?? null, secret: options.mediaSecret ?? null });
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(
      `${err.message}\nusage: [LIVEKIT_URL=URL LIVEKIT_API_KEY=KEY LIVEKIT_API_SECRET=SECRET] node tests/backend/server.mjs ` +
        "[--port N] [--media-url URL] [--media-key KEY] [--allow-origin ORIGIN]...",
    );
    process.exit(2);
  }
  let backend;
  try {
    backend = await startBackend(options);
  } catch (err) {
    const port = options.port ?? 3001;
    console.error(err.code === "EADDRINUSE" ? `backend: port ${port} is already in use` : `backend: ${err.message}`);
    process.exit(1);
  }
  console.log(`backend listening on ${backend.url}`);
  if (options.mediaUrl) {
    const signer = options.mediaKey ? `API key ${options.mediaKey}` : "the backend's own key";
    console.log(`voice rooms on ${options.mediaUrl}, tokens signed for ${signer}`);
  }
  const shutdown = () => backend.stop().then(() => process.exit(0));
  process.once("SIGINT", shutdown);
  process.once("SIGTERM", shutdown);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
