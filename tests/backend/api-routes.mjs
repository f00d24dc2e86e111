// The chat REST API under /api/.
import { randomUUID } from "node:crypto";
import { HttpError, objectBody } from "./http-io.mjs";
import { signToken, verifyToken } from "./jwt.mjs";
import { CHANNEL_TYPES, PROFILE_TEXT_FIELDS, STATUSES } from "./store.mjs";

// A picture stored as a data URL runs to megabytes; in the token it would push every request past the header
// size limit. Such a value is left out (the profile call still answers it), everything else goes in.
const MAX_TOKEN_CLAIM_LENGTH = 2048;

export function issueToken(key, user) {
  const { id, login, display_name, avatar_url, banner_url, bio, status } = user;
  const claims = { id, login, display_name, avatar_url, banner_url, bio, status };
  for (const [name, value] of Object.entries(claims)) {
    if (typeof value === "string" && value.length > MAX_TOKEN_CLAIM_LENGTH) delete claims[name];
  }
  return signToken(key, { ...claims, iat: Math.floor(Date.now() / 1000) });
}

// The user a token names, or null. A token outlives a reset only while its account does.
export function userForToken({ store, key }, token) {
  const claims = verifyToken(key, token);
  if (!claims || !Number.isInteger(claims.id)) return null;
  const user = store.userById(claims.id);
  return user && user.login === claims.login ? user : null;
}

function bearerToken(req) {
  const match = /^Bearer\s+(\S+)\s*$/i.exec(req.headers.authorization ?? "");
  return match ? match[1] : null;
}

// --- argument checks

function idFromQuery(searchParams, name) {
  const text = searchParams.get(name);
  if (text === null || text === "") throw new HttpError(400, `${name} required`);
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a number`);
  return Number(text);
}

function idFromBody(body, name) {
  const value = body[name];
  if (value === undefined || value === null) throw new HttpError(400, `${name} required`);
  if (!Number.isInteger(value) || value < 1) throw new HttpError(400, `${name} must be a number`);
  return value;
}

function credentials(body) {
  const { login, password } = objectBody(body);
  if (typeof login !== "string" || typeof password !== "string" || login === "" || password === "") {
    throw new HttpError(400, "login and password required");
  }
  return { login, password };
}

function profilePatch(body) {
  const given = objectBody(body);
  const patch = {};
  for (const field of PROFILE_TEXT_FIELDS) {
    if (!(field in given)) continue;
    const value = given[field];
    if (value !== null && typeof value !== "string") throw new HttpError(400, `${field} must be a text or null`);
    patch[field] = value;
  }
  if ("status" in given) {
    if (!STATUSES.includes(given.status)) throw new HttpError(400, `Unknown status: ${String(given.status)}`);
    patch.status = given.status;
  }
  return patch;
}

function requireGroup(store, id) {
  const group = store.group(id);
  if (!group) throw new HttpError(404, "Group not found");
  return group;
}

function requireChannel(store, id) {
  const channel = store.channel(id);
  if (!channel) throw new HttpError(404, "Channel not found");
  return channel;
}

// --- routes: [method, path pattern, needs a signed-in user, handler]

const ROUTES = [
  [
    "POST",
    /^\/api\/auth\/login$/,
    false,
    async ({ store, key }, { body }) => {
      const { login, password } = credentials(body);
      const user = await store.checkPassword(login, password);
      if (!user) throw new HttpError(401, "Invalid credentials");
      return [200, { token: issueToken(key, user), user: store.publicUser(user) }];
    },
  ],
  [
    "POST",
    /^\/api\/auth\/register$/,
    false,
    async ({ store, key }, { body }) => {
      const { login, password } = credentials(body);
      const user = await store.createUser(login, password);
      if (!user) throw new HttpError(409, "Login taken");
      return [201, { token: issueToken(key, user), user: store.publicUser(user) }];
    },
  ],
  ["GET", /^\/api\/account\/profile$/, true, ({ store }, { user }) => [200, store.profile(user)]],
  [
    "PATCH",
    /^\/api\/account\/profile$/,
    true,
    ({ store }, { user, body }) => {
      return [200, store.updateProfile(user, profilePatch(body))];
    },
  ],
  ["GET", /^\/api\/groups$/, true, ({ store }) => [200, store.groups()]],
  [
    "POST",
    /^\/api\/groups$/,
    true,
    ({ store }, { user, body }) => {
      const { name, icon_url = null } = objectBody(body);
      if (typeof name !== "string" || name.trim() === "") throw new HttpError(400, "name required");
      if (icon_url !== null && typeof icon_url !== "string")
        throw new HttpError(400, "icon_url must be a text or null");
      return [201, store.createGroup(name, icon_url, user.id)];
    },
  ],
  [
    "POST",
    /^\/api\/groups\/(\d+)\/join$/,
    true,
    ({ store }, { user, params }) => {
      return [200, store.joinGroup(requireGroup(store, Number(params[0])), user.id)];
    },
  ],
  [
    "GET",
    /^\/api\/channels$/,
    true,
    ({ store }, { searchParams }) => {
      const group = requireGroup(store, idFromQuery(searchParams, "group_id"));
      return [200, store.channelsOf(group.id)];
    },
  ],
  [
    "POST",
    /^\/api\/channels$/,
    true,
    ({ store }, { body }) => {
      const given = objectBody(body);
      const group = requireGroup(store, idFromBody(given, "group_id"));
      const { name, type = "text" } = given;
      if (typeof name !== "string" || name.trim() === "") throw new HttpError(400, "name required");
      if (!CHANNEL_TYPES.includes(type)) throw new HttpError(400, `Unknown channel type: ${String(type)}`);
      return [201, store.createChannel(group.id, name, type)];
    },
  ],
  [
    "GET",
    /^\/api\/messages$/,
    true,
    ({ store }, { searchParams }) => {
      const channel = requireChannel(store, idFromQuery(searchParams, "channel_id"));
      let limit = 50;
      if (searchParams.has("limit")) {
        const text = searchParams.get("limit");
        if (!/^\d+$/.test(text) || Number(text) < 1) throw new HttpError(400, "limit must be a positive number");
        limit = Number(text);
      }
      return [200, store.history(channel.id, limit)];
    },
  ],
  [
    "POST",
    /^\/api\/messages$/,
    true,
    ({ store, hub }, { user, body }) => {
      const given = objectBody(body);
      const channel = requireChannel(store, idFromBody(given, "channel_id"));
      if (channel.type !== "text") throw new HttpError(400, "Messages go to text channels only");
      // The body is stored exactly as sent; only an empty text is refused.
      if (typeof given.body !== "string" || given.body === "") throw new HttpError(400, "Message body required");
      const message = store.addMessage(channel.id, user, given.body);
      hub.broadcast(channel.id, { type: "message:new", payload: message });
      return [201, message];
    },
  ],
  [
    "POST",
    /^\/api\/voice\/rtc\/token$/,
    true,
    ({ store, key, media }, { user, body }) => {
      // No media server: the UI recognises the bare 503 and tells the user voice is not set up.
      if (!media.url) return [503, undefined];
      const channel = requireChannel(store, idFromBody(objectBody(body), "channel_id"));
      if (channel.type !== "voice") throw new HttpError(400, "Not a voice channel");
      const room_name = `channel-${channel.id}`;
      const now = Math.floor(Date.now() / 1000);
      // A media server finds the secret to check the signature by the API key in `iss`.
      const token = signToken(media.secret ?? key, {
        ...(media.key === null ? {} : { iss: media.key }),
        sub: user.login,
        name: user.display_name ?? user.login,
        jti: randomUUID(),
        iat: now,
        nbf: now,
        exp: now + 6 * 3600,
        video: { room: room_name, roomJoin: true, canPublish: true, canSubscribe: true },
      });
      return [200, { url: media.url, token, room_name }];
    },
  ],
];

// Answers [status, value] (value undefined: no body), or null when no route has this method and path.
export async function handleApi(ctx, req, { path, searchParams, body }) {
  for (const [method, pattern, needsUser, handler] of ROUTES) {
    const match = pattern.exec(path);
    if (!match || method !== req.method) continue;
    let user = null;
    if (needsUser) {
      const token = bearerToken(req);
      if (!token) throw new HttpError(401, "Missing token");
      user = userForToken(ctx, token);
      if (!user) throw new HttpError(401, "Invalid token");
    }
    return handler(ctx, { user, body, searchParams, params: match.slice(1) });
  }
  return null;
}
