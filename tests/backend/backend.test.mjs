import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import WebSocket from "ws";
import { signToken, verifyToken } from "./jwt.mjs";
import { startBackend } from "./server.mjs";

const ISO_MS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

// Each test gets a backend of its own on a free port, stopped when the test ends.
async function withBackend(t, options = {}) {
  const backend = await startBackend({ port: 0, ...options });
  t.after(() => backend.stop());
  return backend;
}

async function call(backend, method, path, { token, body, raw, headers = {} } = {}) {
  const init = { method, headers: { ...headers } };
  if (token) init.headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers["Content-Type"] = "application/json";
  }
  if (raw !== undefined) {
    init.body = raw;
    init.headers["Content-Type"] = "application/json";
  }
  const res = await fetch(backend.url + path, init);
  const text = await res.text();
  let json;
  try {
    json = text === "" ? undefined : JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

// Polls the log until `count` requests have arrived (held ones included); the deadline is far above what a
// busy machine needs.
async function requestsLogged(backend, count) {
  const deadline = Date.now() + 30_000;
  while (backend.log().requests.length < count) {
    if (Date.now() > deadline) throw new Error(`${count} requests never arrived in the log`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function login(backend, who = "alice") {
  const user = backend.seed.users.find((u) => u.login === who);
  const res = await call(backend, "POST", "/api/auth/login", { body: { login: user.login, password: user.password } });
  assert.equal(res.status, 200, res.text);
  return res.json;
}

// A socket that records every frame it receives.
async function openSocket(t, backend, token) {
  const ws = new WebSocket(`${backend.url.replace("http", "ws")}/ws?token=${encodeURIComponent(token)}`);
  const frames = [];
  const waiters = [];
  ws.on("message", (data) => {
    frames.push(data.toString("utf8"));
    for (const w of waiters.splice(0)) w();
  });
  t.after(() => ws.terminate());
  await once(ws, "open");
  return {
    ws,
    frames,
    send: (frame) => ws.send(JSON.stringify(frame)),
    async waitFor(count, ms = 2000) {
      const deadline = Date.now() + ms;
      while (frames.length < count) {
        if (Date.now() > deadline) throw new Error(`expected ${count} frames, got ${frames.length}`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, 50);
        });
      }
      return frames;
    },
  };
}

// Polls the server's log until an event that `fits` is in it. The deadline is far above what a busy
// machine needs; only a fault reaches it.
async function logged(backend, fits, what) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    if (backend.log().events.some(fits)) return;
    if (Date.now() > deadline) throw new Error(`${what} never arrived in the log`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// A subscribe frame has no reply; the test waits until the server has logged it, so a send that follows cannot
// overtake it.
async function subscribed(backend, socket, channelId) {
  socket.send({ type: "subscribe", channel_id: channelId });
  await logged(
    backend,
    (e) => e.kind === "client-frame" && JSON.parse(e.data).channel_id === channelId,
    "the subscribe frame",
  );
}

function upgradeStatus(backend, query) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${backend.url.replace("http", "ws")}/ws${query}`);
    ws.on("unexpected-response", (_req, res) => {
      resolve(res.statusCode);
      ws.terminate();
    });
    ws.on("open", () => {
      resolve(101);
      ws.terminate();
    });
    ws.on("error", (err) => reject(err));
  });
}

describe("accounts", () => {
  it("registers, signs in with the same password and reads the profile", async (t) => {
    const backend = await withBackend(t);
    const reg = await call(backend, "POST", "/api/auth/register", {
      body: { login: "carol", password: "s3cret pass" },
    });
    assert.ok(reg.status === 201 || reg.status === 200);
    assert.deepEqual(reg.json.user, {
      id: reg.json.user.id,
      login: "carol",
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: "online",
    });
    const [, payload] = reg.json.token.split(".");
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString());
    assert.equal(claims.id, reg.json.user.id);
    assert.equal(claims.login, "carol");

    const signedIn = await call(backend, "POST", "/api/auth/login", {
      body: { login: "carol", password: "s3cret pass" },
    });
    assert.equal(signedIn.status, 200);
    assert.deepEqual(signedIn.json.user, reg.json.user);

    const profile = await call(backend, "GET", "/api/account/profile", { token: signedIn.json.token });
    assert.equal(profile.status, 200);
    assert.equal(profile.json.login, "carol");
    assert.equal("id" in profile.json, false);
    assert.match(profile.json.registered_at, ISO_MS);
    assert.equal(profile.json.messages_sent, 0);
    assert.equal(profile.json.friends_count, 0);
    assert.ok(profile.json.achievements.length > 0);
    for (const a of profile.json.achievements) {
      assert.deepEqual(Object.keys(a).sort(), ["description", "icon", "id", "title", "unlocked_at"]);
      assert.equal(a.unlocked_at, null);
    }
  });

  it("tells sign-in and registration failures apart", async (t) => {
    const backend = await withBackend(t);
    const cases = [
      ["wrong password", "/api/auth/login", { login: "alice", password: "bob-password" }, 401, "Invalid credentials"],
      ["unknown login", "/api/auth/login", { login: "nobody", password: "x" }, 401, "Invalid credentials"],
      [
        "password differs only in case",
        "/api/auth/login",
        { login: "alice", password: "ALICE-PASSWORD" },
        401,
        "Invalid credentials",
      ],
      ["no password", "/api/auth/login", { login: "alice" }, 400, "login and password required"],
      ["empty login", "/api/auth/register", { login: "", password: "x" }, 400, "login and password required"],
      [
        "password not a text",
        "/api/auth/register",
        { login: "dan", password: 12345 },
        400,
        "login and password required",
      ],
      ["taken login", "/api/auth/register", { login: "bob", password: "anything" }, 409, "Login taken"],
    ];
    for (const [name, path, body, status, error] of cases) {
      const res = await call(backend, "POST", path, { body });
      assert.equal(res.status, status, name);
      assert.deepEqual(res.json, { error }, name);
    }
  });

  it("ignores a stale token on sign-in and registration", async (t) => {
    const backend = await withBackend(t);
    const res = await call(backend, "POST", "/api/auth/login", {
      token: "not.a.token",
      body: { login: "bob", password: "bob-password" },
    });
    assert.equal(res.status, 200);
    assert.equal(res.json.user.login, "bob");
  });

  it("answers the seed users' profiles with their history counted", async (t) => {
    const backend = await withBackend(t);
    const { token, user } = await login(backend, "alice");
    assert.equal(user.display_name, "Алиса");
    const profile = (await call(backend, "GET", "/api/account/profile", { token })).json;
    assert.equal(profile.friends_count, 1);
    const before = profile.messages_sent;
    assert.ok(before > 50);
    assert.ok(profile.achievements.every((a) => a.unlocked_at === null || ISO_MS.test(a.unlocked_at)));
    await call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "one more" } });
    const after = (await call(backend, "GET", "/api/account/profile", { token })).json;
    assert.equal(after.messages_sent, before + 1);
  });
});

describe("profile changes", () => {
  it("merges each accepted patch into the user and keeps the rest", async (t) => {
    const backend = await withBackend(t);
    const { token, user } = await login(backend, "alice");
    const bigAvatar = `data:image/jpeg;base64,${"A".repeat(2.5 * 1024 * 1024)}`;
    const steps = [
      [{ status: "dnd" }, { status: "dnd" }],
      [{ display_name: "Alice L." }, { display_name: "Alice L." }],
      [
        { bio: "hi", banner_url: "preset:aurora" },
        { bio: "hi", banner_url: "preset:aurora" },
      ],
      [
        { display_name: null, bio: null },
        { display_name: null, bio: null },
      ],
      [{ avatar_url: bigAvatar }, { avatar_url: bigAvatar }],
      [{ unknown_field: 1 }, {}],
    ];
    let expected = { ...user };
    for (const [patch, change] of steps) {
      const res = await call(backend, "PATCH", "/api/account/profile", { token, body: patch });
      assert.equal(res.status, 200, JSON.stringify(patch).slice(0, 80));
      expected = { ...expected, ...change };
      assert.deepEqual(res.json, expected);
    }
    const profile = (await call(backend, "GET", "/api/account/profile", { token })).json;
    assert.equal(profile.status, "dnd");
    assert.equal(profile.banner_url, "preset:aurora");
    assert.equal(profile.avatar_url.length, bigAvatar.length);
  });

  it("keeps a new token usable after pictures are stored as data URLs", async (t) => {
    const backend = await withBackend(t);
    const first = await login(backend, "bob");
    const picture = `data:image/jpeg;base64,${"B".repeat(600_000)}`;
    const patch = { avatar_url: picture, banner_url: picture, bio: "short bio" };
    assert.equal(
      (await call(backend, "PATCH", "/api/account/profile", { token: first.token, body: patch })).status,
      200,
    );

    const { token, user } = await login(backend, "bob");
    assert.equal(user.avatar_url, picture);
    const claims = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());
    assert.equal(claims.login, "bob");
    assert.equal(claims.bio, "short bio");
    const profile = await call(backend, "GET", "/api/account/profile", { token });
    assert.equal(profile.status, 200);
    assert.equal(profile.json.avatar_url, picture);
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token)}`), 101);
  });

  it("refuses a bad patch and changes nothing", async (t) => {
    const backend = await withBackend(t);
    const { token, user } = await login(backend, "bob");
    for (const patch of [
      { status: "away" },
      { status: null },
      { display_name: "x", status: "busy" },
      { bio: 5 },
      [1],
    ]) {
      const res = await call(backend, "PATCH", "/api/account/profile", { token, body: patch });
      assert.equal(res.status, 400, JSON.stringify(patch));
      assert.equal(typeof res.json.error, "string");
    }
    const profile = (await call(backend, "GET", "/api/account/profile", { token })).json;
    assert.equal(profile.display_name, user.display_name);
    assert.equal(profile.status, user.status);
  });
});

describe("groups and channels", () => {
  it("lists the seed groups and each group's channels", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const groups = (await call(backend, "GET", "/api/groups", { token })).json;
    assert.equal(groups.length, 3);
    assert.equal(groups.filter((g) => g.icon_url).length, 1);
    assert.equal(new Set(groups.map((g) => g.name[0].toUpperCase())).size, 3);
    for (const group of groups) {
      const channels = (await call(backend, "GET", `/api/channels?group_id=${group.id}`, { token })).json;
      assert.ok(
        channels.some((c) => c.type === "text"),
        group.name,
      );
      assert.ok(
        channels.some((c) => c.type === "voice"),
        group.name,
      );
      for (const c of channels) assert.deepEqual(Object.keys(c).sort(), ["id", "name", "type"]);
    }
  });

  it("answers an error object for a missing or unknown group", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    for (const [query, status] of [
      ["", 400],
      ["?group_id=", 400],
      ["?group_id=abc", 400],
      ["?group_id=999", 404],
    ]) {
      const res = await call(backend, "GET", `/api/channels${query}`, { token });
      assert.equal(res.status, status, query);
      assert.equal(typeof res.json.error, "string", query);
    }
  });

  it("creates and joins groups and channels", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend, "bob");
    const created = await call(backend, "POST", "/api/groups", { token, body: { name: "Книжный клуб" } });
    assert.equal(created.status, 201);
    assert.equal(created.json.icon_url, null);
    const joined = await call(backend, "POST", `/api/groups/${created.json.id}/join`, { token });
    assert.equal(joined.status, 200);
    assert.equal((await call(backend, "POST", "/api/groups/999/join", { token })).status, 404);
    const channel = await call(backend, "POST", "/api/channels", {
      token,
      body: { group_id: created.json.id, name: "chat" },
    });
    assert.equal(channel.status, 201);
    assert.equal(channel.json.type, "text");
    const list = (await call(backend, "GET", `/api/channels?group_id=${created.json.id}`, { token })).json;
    assert.deepEqual(list, [channel.json]);
    const groups = (await call(backend, "GET", "/api/groups", { token })).json;
    assert.deepEqual(groups.at(-1), created.json);
  });
});

describe("messages", () => {
  it("answers the newest messages oldest first, 50 by default", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const busy = backend.seed.busyChannelId;
    const history = async (query) =>
      (await call(backend, "GET", `/api/messages?channel_id=${busy}${query}`, { token })).json;

    const all = await history("&limit=1000");
    assert.ok(all.length >= 120);
    assert.deepEqual(new Set(all.map((m) => m.user_login)), new Set(["alice", "bob"]));
    for (let i = 1; i < all.length; i++) {
      assert.ok(all[i].id > all[i - 1].id);
      assert.ok(all[i].created_at > all[i - 1].created_at);
    }
    for (const [query, count] of [
      ["", 50],
      ["&limit=50", 50],
      ["&limit=7", 7],
      ["&limit=1", 1],
    ]) {
      assert.deepEqual(await history(query), all.slice(-count), query);
    }
    const small = (await call(backend, "GET", "/api/messages?channel_id=2&limit=50", { token })).json;
    assert.ok(small.length > 0 && small.length < 50);
    assert.ok(small.every((m) => m.channel_id === 2));
  });

  it("refuses bad history queries with an error object", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const cases = [
      ["", 400],
      ["?channel_id=x", 400],
      ["?channel_id=999", 404],
      ["?channel_id=1&limit=0", 400],
      ["?channel_id=1&limit=-5", 400],
      ["?channel_id=1&limit=ten", 400],
    ];
    for (const [query, status] of cases) {
      const res = await call(backend, "GET", `/api/messages${query}`, { token });
      assert.equal(res.status, status, query);
      assert.equal(typeof res.json.error, "string", query);
    }
  });

  it("stores a message as sent and fans it out to every socket subscribed to its channel", async (t) => {
    const backend = await withBackend(t);
    const alice = await login(backend, "alice");
    const bob = await login(backend, "bob");
    const aliceSocket = await openSocket(t, backend, alice.token);
    const bobSocket = await openSocket(t, backend, bob.token);
    const elsewhere = await openSocket(t, backend, bob.token);
    const left = await openSocket(t, backend, bob.token);
    await subscribed(backend, aliceSocket, 2);
    await subscribed(backend, bobSocket, 2);
    await subscribed(backend, elsewhere, 4);
    await subscribed(backend, left, 2);
    left.send({ type: "unsubscribe", channel_id: 2 });
    left.send({ type: "hello" });
    left.ws.send("not json");

    const last = (await call(backend, "GET", "/api/messages?channel_id=2", { token: alice.token })).json.at(-1);
    const sent = await call(backend, "POST", "/api/messages", {
      token: alice.token,
      body: { channel_id: 2, body: "  hi Bob  " },
    });
    assert.ok(sent.status === 201 || sent.status === 200);
    const message = sent.json;
    assert.equal(message.body, "  hi Bob  ");
    assert.equal(message.channel_id, 2);
    assert.equal(message.user_id, alice.user.id);
    assert.equal(message.user_login, "alice");
    assert.match(message.created_at, ISO_MS);
    assert.ok(message.id > last.id);
    assert.ok(message.created_at > last.created_at);

    for (const socket of [aliceSocket, bobSocket]) {
      const [frame] = await socket.waitFor(1);
      assert.deepEqual(JSON.parse(frame), { type: "message:new", payload: message });
    }
    // Give a wrongly routed frame time to arrive before declaring there was none.
    await call(backend, "GET", "/api/groups", { token: bob.token });
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(elsewhere.frames, []);
    assert.deepEqual(left.frames, []);

    const history = (await call(backend, "GET", "/api/messages?channel_id=2", { token: bob.token })).json;
    assert.deepEqual(history.at(-1), message);
  });

  it("gives messages sent in a quick burst increasing ids and times", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const sent = await Promise.all(
      Array.from({ length: 20 }, (_, i) =>
        call(backend, "POST", "/api/messages", { token, body: { channel_id: 4, body: `m${i}` } }),
      ),
    );
    const messages = sent.map((r) => r.json).sort((a, b) => a.id - b.id);
    for (let i = 1; i < messages.length; i++) assert.ok(messages[i].created_at > messages[i - 1].created_at);
  });

  it("refuses a message that cannot be stored", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const cases = [
      [{ channel_id: 1, body: "" }, 400],
      [{ channel_id: 1 }, 400],
      [{ channel_id: 1, body: 42 }, 400],
      [{ body: "hi" }, 400],
      [{ channel_id: "1", body: "hi" }, 400],
      [{ channel_id: 999, body: "hi" }, 404],
      [{ channel_id: 3, body: "hi" }, 400], // a voice channel
    ];
    for (const [body, status] of cases) {
      const res = await call(backend, "POST", "/api/messages", { token, body });
      assert.equal(res.status, status, JSON.stringify(body));
      assert.equal(typeof res.json.error, "string");
    }
    const history = (await call(backend, "GET", "/api/messages?channel_id=1&limit=500", { token })).json;
    assert.equal(history.length, backend.seed.busyChannelMessages);
  });
});

describe("tokens", () => {
  it("refuses a missing, forged or foreign token on REST with an error object", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const [header, payload, signature] = token.split(".");
    const forgedPayload = Buffer.from(JSON.stringify({ id: 2, login: "bob" })).toString("base64url");
    const noneHeader = Buffer.from(JSON.stringify({ alg: "none", typ: "JWT" })).toString("base64url");
    const cases = [
      ["no token", undefined],
      ["garbage", "garbage"],
      ["payload swapped", `${header}.${forgedPayload}.${signature}`],
      ["signature cut", `${header}.${payload}.${signature.slice(0, -4)}`],
      ["alg none", `${noneHeader}.${forgedPayload}.`],
      ["another key", signToken("some other key", { id: 1, login: "alice" })],
    ];
    for (const [name, bad] of cases) {
      const res = await call(backend, "GET", "/api/account/profile", { token: bad });
      assert.equal(res.status, 401, name);
      assert.equal(typeof res.json.error, "string", name);
      assert.equal(res.headers.get("access-control-allow-origin"), "*", name);
    }
    assert.equal((await call(backend, "GET", "/api/account/profile", { token })).status, 200);
  });

  it("refuses the socket upgrade without a valid token", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    assert.equal(await upgradeStatus(backend, "?token="), 401);
    assert.equal(await upgradeStatus(backend, ""), 401);
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token.slice(0, -2))}`), 401);
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token)}`), 101);
  });

  it("signs with the key it is given, so a token can be made ahead", async (t) => {
    const backend = await withBackend(t, { secret: "fixed test key" });
    const token = signToken("fixed test key", { id: 2, login: "bob" });
    const res = await call(backend, "GET", "/api/account/profile", { token });
    assert.equal(res.status, 200);
    assert.equal(res.json.login, "bob");
  });
});

describe("voice token", () => {
  it("answers 503 with an empty body when no media server is configured", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const res = await call(backend, "POST", "/api/voice/rtc/token", { token, body: { channel_id: 3 } });
    assert.equal(res.status, 503);
    assert.equal(res.text, "");
    assert.equal(res.headers.get("access-control-allow-origin"), "*");
  });

  it("hands out the configured media URL and a room for a voice channel", async (t) => {
    const backend = await withBackend(t, { mediaUrl: "ws://127.0.0.1:7880" });
    const { token } = await login(backend);
    const res = await call(backend, "POST", "/api/voice/rtc/token", { token, body: { channel_id: 3 } });
    assert.equal(res.status, 200);
    assert.equal(res.json.url, "ws://127.0.0.1:7880");
    assert.equal(res.json.token.split(".").length, 3);
    assert.equal(typeof res.json.room_name, "string");
    const other = await call(backend, "POST", "/api/voice/rtc/token", { token, body: { channel_id: 5 } });
    assert.notEqual(other.json.room_name, res.json.room_name);
    for (const [body, status] of [
      [{ channel_id: 1 }, 400],
      [{ channel_id: 999 }, 404],
      [{}, 400],
    ]) {
      assert.equal((await call(backend, "POST", "/api/voice/rtc/token", { token, body })).status, status);
    }
  });
  it("the media control points the route at a media server and signs its tokens with that server's key", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const tokenCall = () => call(backend, "POST", "/api/voice/rtc/token", { token, body: { channel_id: 3 } });
    const set = (body) => fetch(`${backend.url}/__test/media`, { method: "POST", body: JSON.stringify(body) });

    assert.equal((await set({ url: "ws://127.0.0.1:7999", secret: "media-key" })).status, 200);
    const res = await tokenCall();
    assert.equal(res.status, 200);
    assert.equal(res.json.url, "ws://127.0.0.1:7999");
    const claims = verifyToken("media-key", res.json.token);
    assert.ok(claims, "the token is signed with the media key");
    assert.deepEqual(claims.video, { room: "channel-3", roomJoin: true, canPublish: true, canSubscribe: true });
    assert.equal(claims.sub, "alice");
    assert.equal("iss" in claims, false, "no key was given");
    // A room token is no session token at the backend.
    assert.equal((await call(backend, "GET", "/api/account/profile", { token: res.json.token })).status, 401);

    assert.equal((await set({ url: "ws://127.0.0.1:7999", key: "APIkey", secret: "media-key" })).status, 200);
    assert.equal(verifyToken("media-key", (await tokenCall()).json.token).iss, "APIkey");

    for (const bad of [
      { url: "file:///etc/passwd" },
      { url: 7 },
      { url: "ws://x", secret: "" },
      { url: "ws://x", key: "", secret: "s" },
      { url: "ws://x", key: "APIkey" },
    ]) {
      assert.equal((await set(bad)).status, 400, JSON.stringify(bad));
    }
    assert.equal(
      verifyToken("media-key", (await tokenCall()).json.token).iss,
      "APIkey",
      "a refused setting changes nothing",
    );

    assert.equal((await set({ url: null })).status, 200);
    assert.equal((await tokenCall()).status, 503);
    await set({ url: "ws://127.0.0.1:7999" });
    await backend.reset();
    assert.equal((await tokenCall()).status, 503, "reset brings back the start options");
  });
});

describe("HTTP edges", () => {
  it("answers a CORS preflight on any route with 204 and the two headers", async (t) => {
    const backend = await withBackend(t);
    for (const path of ["/api/messages", "/api/account/profile", "/api/auth/login"]) {
      const res = await call(backend, "OPTIONS", path, {
        headers: { Origin: "tarvo://localhost", "Access-Control-Request-Method": "PATCH" },
      });
      assert.equal(res.status, 204, path);
      assert.equal(res.text, "");
      assert.equal(res.headers.get("access-control-allow-origin"), "*");
      assert.equal(res.headers.get("access-control-allow-methods"), "GET, POST, PATCH, OPTIONS");
      assert.equal(res.headers.get("access-control-allow-headers"), "Authorization, Content-Type");
    }
  });

  it("answers bad JSON, unknown routes and oversized bodies with an error object", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const cases = [
      ["POST", "/api/auth/login", { raw: "{login:" }, 400, "invalid JSON"],
      ["POST", "/api/messages", { token, raw: '{"channel_id":1,' }, 400, "invalid JSON"],
      ["PATCH", "/api/account/profile", { token, raw: "nope" }, 400, "invalid JSON"],
      ["GET", "/api/nothing-here", { token }, 404, "Not found"],
      ["DELETE", "/api/groups", { token }, 404, "Not found"],
      ["GET", "/index.html", {}, 404, "Not found"],
      ["POST", "/api/messages", { token, raw: `{"channel_id":1,"body":"${"x".repeat(4 * 1024 * 1024)}"}` }, 413, null],
    ];
    for (const [method, path, opts, status, error] of cases) {
      const res = await call(backend, method, path, opts);
      assert.equal(res.status, status, `${method} ${path}`);
      assert.equal(res.headers.get("access-control-allow-origin"), "*");
      assert.match(res.headers.get("content-type"), /application\/json/);
      if (error) assert.deepEqual(res.json, { error });
      else assert.equal(typeof res.json.error, "string");
    }
    const history = (await call(backend, "GET", "/api/messages?channel_id=1&limit=500", { token })).json;
    assert.equal(history.length, backend.seed.busyChannelMessages);
  });
});

describe("admitting listed origins only", () => {
  const WINDOW = "tarvo://localhost";

  it("answers a listed origin with that origin, refuses any other with 403 and no cross-origin header", async (t) => {
    const backend = await withBackend(t, { allowedOrigins: [WINDOW] });
    const { token } = await login(backend);
    const preflight = { "Access-Control-Request-Method": "PATCH", "Access-Control-Request-Headers": "authorization" };
    const cases = [
      // origin, method, path, options, status, the cross-origin header
      [WINDOW, "OPTIONS", "/api/account/profile", { headers: preflight }, 204, WINDOW],
      [WINDOW, "GET", "/api/groups", { token }, 200, WINDOW],
      [WINDOW, "GET", "/api/nothing-here", { token }, 404, WINDOW],
      ["http://127.0.0.1:5173", "OPTIONS", "/api/account/profile", { headers: preflight }, 403, null],
      ["http://127.0.0.1:5173", "GET", "/api/groups", { token }, 403, null],
      ["tarvo://localhost.evil", "POST", "/api/messages", { token, body: { channel_id: 1, body: "x" } }, 403, null],
      ["null", "GET", "/api/groups", { token }, 403, null],
      // Not from a page at all: tools and tests send no Origin.
      [undefined, "GET", "/api/groups", { token }, 200, null],
    ];
    for (const [origin, method, path, opts, status, allowOrigin] of cases) {
      const headers = { ...(opts.headers ?? {}), ...(origin === undefined ? {} : { Origin: origin }) };
      const res = await call(backend, method, path, { ...opts, headers });
      const what = `${origin} ${method} ${path}`;
      assert.equal(res.status, status, what);
      assert.equal(res.headers.get("access-control-allow-origin"), allowOrigin, what);
      if (allowOrigin) assert.equal(res.headers.get("vary"), "Origin", what);
      if (status === 403) assert.deepEqual(res.json, { error: "Origin not allowed" }, what);
    }
    const posted = (await call(backend, "GET", "/api/messages?channel_id=1&limit=500", { token })).json;
    assert.equal(posted.length, backend.seed.busyChannelMessages, "the refused post stored nothing");
  });

  it("opens the socket for a listed origin and refuses any other", async (t) => {
    const backend = await withBackend(t, { allowedOrigins: [WINDOW] });
    const { token } = await login(backend);
    const url = `${backend.url.replace("http", "ws")}/ws?token=${encodeURIComponent(token)}`;
    const attempt = (origin) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url, origin === undefined ? {} : { origin });
        ws.on("open", () => {
          ws.terminate();
          resolve("open");
        });
        ws.on("unexpected-response", (_req, res) => {
          resolve(res.statusCode);
          ws.terminate();
        });
        ws.on("error", () => resolve("error"));
      });
    assert.equal(await attempt(WINDOW), "open");
    assert.equal(await attempt(undefined), "open");
    assert.equal(await attempt("http://127.0.0.1:5173"), 403);
  });

  it("without a list every origin passes with *", async (t) => {
    const backend = await withBackend(t);
    const res = await call(backend, "GET", "/api/groups", {
      token: (await login(backend)).token,
      headers: { Origin: "http://x.test" },
    });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("access-control-allow-origin"), "*");
  });

  it("refuses a list that is not a list of origins", async () => {
    for (const bad of ["tarvo://localhost", [""], [3]]) {
      await assert.rejects(startBackend({ port: 0, allowedOrigins: bad }), TypeError);
    }
  });
});

describe("test controls", () => {
  it("answers a one-shot override once, then the real reply", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const html = "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>";
    // Over HTTP, as a browser test would set it.
    const set = await call(backend, "POST", "/__test/override", {
      body: { method: "GET", path: "/api/groups", status: 502, contentType: "text/html", body: html },
    });
    assert.equal(set.status, 201);

    const first = await call(backend, "GET", "/api/groups?x=1", { token });
    assert.equal(first.status, 502);
    assert.equal(first.headers.get("content-type"), "text/html");
    assert.equal(first.headers.get("access-control-allow-origin"), "*");
    assert.equal(first.text, html);

    const second = await call(backend, "GET", "/api/groups", { token });
    assert.equal(second.status, 200);
    assert.equal(second.json.length, 3);
  });

  it("keeps a sticky override until cleared, and a 204 one has no body", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    backend.override({ method: "POST", path: "/api/messages", status: 204, sticky: true });
    for (let i = 0; i < 3; i++) {
      const res = await call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "lost" } });
      assert.equal(res.status, 204);
      assert.equal(res.text, "");
    }
    // The override matches the method too: reading history is untouched and shows nothing was stored.
    const history = (await call(backend, "GET", "/api/messages?channel_id=1&limit=500", { token })).json;
    assert.equal(history.length, backend.seed.busyChannelMessages);

    assert.equal((await call(backend, "DELETE", "/__test/overrides")).status, 200);
    const res = await call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "kept" } });
    assert.equal(res.status, 201);
  });

  it("serves raw bodies, delays, and leaves preflights to a method-less override's call", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    backend.override({ path: "/api/account/profile", status: 200, contentType: "application/json", body: "   " });
    const preflight = await call(backend, "OPTIONS", "/api/account/profile");
    assert.equal(preflight.status, 204);
    const blank = await call(backend, "GET", "/api/account/profile", { token });
    assert.equal(blank.status, 200);
    assert.equal(blank.text, "   ");

    backend.override({ method: "get", path: "/api/groups", delayMs: 300 });
    const started = Date.now();
    const slow = await call(backend, "GET", "/api/groups", { token });
    assert.ok(Date.now() - started >= 250);
    assert.equal(slow.json.length, 3);

    for (const bad of [
      { path: "api/groups", status: 500 },
      { path: "/api/groups", status: 42 },
      { path: "/api/groups", body: {} },
    ]) {
      const res = await call(backend, "POST", "/__test/override", { body: bad });
      assert.equal(res.status, 400, JSON.stringify(bad));
    }
  });

  it("an override with query parameters takes only the requests that carry them", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    backend.clearLog();
    const slow = { method: "GET", path: "/api/messages", query: { limit: "5000" }, delayMs: 5_000, sticky: true };
    assert.equal((await call(backend, "POST", "/__test/override", { body: slow })).status, 201);
    assert.deepEqual(backend.overrides()[0].query, { limit: "5000" });

    const started = Date.now();
    let answered = null;
    // The request carries channel_id besides: the parameters named must match, the others may be anything.
    const large = call(backend, "GET", "/api/messages?channel_id=1&limit=5000", { token }).then(
      (res) => (answered = { res, after: Date.now() - started }),
    );
    await requestsLogged(backend, 1);
    for (const limit of ["50", "500"]) {
      const res = await call(backend, "GET", `/api/messages?channel_id=1&limit=${limit}`, { token });
      assert.equal(res.status, 200);
    }
    assert.equal(answered, null, "the large request still waits while the others are answered");
    const { res, after } = await large;
    assert.equal(res.json.length, backend.seed.busyChannelMessages);
    assert.ok(after >= 4_900, `answered after ${after} ms`);

    for (const query of [{ limit: 5000 }, "limit=5000", ["limit"], null]) {
      const bad = await call(backend, "POST", "/__test/override", { body: { ...slow, query } });
      assert.equal(bad.status, 400, JSON.stringify(query));
    }
    assert.equal(backend.overrides().length, 1);
  });

  it("drops connections while refusing and serves them again when switched off", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    assert.equal((await call(backend, "POST", "/__test/refuse", { body: { on: true } })).status, 200);
    await assert.rejects(call(backend, "GET", "/api/groups", { token }));
    await assert.rejects(upgradeStatus(backend, `?token=${encodeURIComponent(token)}`));

    assert.equal((await call(backend, "POST", "/__test/refuse", { body: { on: false } })).status, 200);
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token)}`), 101);

    backend.refuse(true);
    await assert.rejects(
      call(backend, "POST", "/api/auth/login", { body: { login: "bob", password: "bob-password" } }),
    );
    backend.refuse(false);
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);
  });

  it("holds requests unanswered until released, then answers each as usual", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const arrived = (count) => requestsLogged(backend, count);
    backend.clearLog();
    assert.deepEqual((await call(backend, "POST", "/__test/hold-requests", { body: { on: true } })).json, {
      holding: true,
      released: 0,
    });
    let answered = null;
    const groups = call(backend, "GET", "/api/groups", { token }).then((res) => (answered = res));
    const profile = call(backend, "GET", "/api/account/profile", { token });
    // Both have arrived (the log has them) and still wait; the controls keep answering meanwhile.
    await arrived(2);
    assert.equal((await call(backend, "GET", "/__test/overrides")).status, 200);
    assert.equal(answered, null);

    assert.deepEqual((await call(backend, "POST", "/__test/hold-requests", { body: { on: false } })).json, {
      holding: false,
      released: 2,
    });
    assert.equal((await groups).json.length, backend.seed.groups.length);
    assert.equal((await profile).json.login, "alice");
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);

    // A reset lets held requests go too.
    backend.holdRequests(true);
    const held = call(backend, "GET", "/api/groups", { token });
    await arrived(4);
    await backend.reset();
    assert.equal((await held).status, 200);
    assert.equal((await call(backend, "POST", "/__test/hold-requests", { body: { on: "yes" } })).status, 400);
  });

  it("swallows the requests of a route for good: switching it off or a reset answers none, only the client ends one", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    backend.clearLog();
    const swallow = (body) => call(backend, "POST", "/__test/swallow-requests", { body });
    assert.deepEqual((await swallow({ on: true, method: "GET", path: "/api/messages" })).json, {
      swallowing: true,
      open: 0,
    });
    const given = new AbortController();
    const history = fetch(`${backend.url}/api/messages?channel_id=1&limit=50`, {
      headers: { Authorization: `Bearer ${token}` },
      signal: given.signal,
    }).then(
      () => "answered",
      () => "aborted",
    );
    let kept = null;
    const keptHistory = call(backend, "GET", "/api/messages?channel_id=1&limit=1", { token }).then(
      () => (kept = "answered"),
      () => (kept = "failed"),
    );
    await logged(backend, (e) => e.kind === "swallowed" && e.request === 2, "the second swallowed request");
    // Other routes and methods answer meanwhile, and the controls too.
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);
    const sent = await call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "posted" } });
    assert.equal(sent.status, 201);
    assert.deepEqual((await call(backend, "GET", "/__test/swallowed")).json, { open: 2 });

    // Off, and a reset: new requests answer, the swallowed ones still do not.
    assert.deepEqual((await swallow({ on: false })).json, { swallowing: false, open: 2 });
    await backend.reset();
    assert.equal((await call(backend, "GET", "/api/messages?channel_id=1&limit=1", { token })).status, 200);
    assert.equal(backend.swallowedOpen(), 2);
    assert.equal(kept, null);

    // The client giving its request up ends that connection, and the log says so.
    given.abort();
    assert.equal(await history, "aborted");
    await logged(backend, (e) => e.kind === "swallow-ended", "the end of the given-up request");
    assert.equal(backend.swallowedOpen(), 1);
    assert.equal(kept, null);
    await backend.stop();
    await keptHistory;
    assert.equal(kept, "failed", "a stop ends the rest");
  });

  it("refuses a swallow switch that is not true or false, or a bad route, and changes nothing", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const swallow = (body) => call(backend, "POST", "/__test/swallow-requests", { body });
    assert.equal((await swallow({ on: "yes" })).status, 400);
    for (const route of [{ path: "api/messages" }, { path: "/api/messages?channel_id=1" }, { method: "GET" }]) {
      assert.equal((await swallow({ on: true, ...route })).status, 400, JSON.stringify(route));
    }
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);
    assert.equal(backend.swallowedOpen(), 0);
  });

  it("holds only the requests of one route when given one, and lets them go as the full hold does", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    backend.clearLog();
    const hold = (body) => call(backend, "POST", "/__test/hold-requests", { body });
    assert.deepEqual((await hold({ on: true, method: "get", path: "/api/messages" })).json, {
      holding: true,
      released: 0,
    });
    let answered = null;
    const history = call(backend, "GET", "/api/messages?channel_id=1&limit=50", { token }).then(
      (res) => (answered = res),
    );
    await requestsLogged(backend, 1);
    // Another method on the route, and another route, are answered meanwhile.
    const sent = await call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "not held" } });
    assert.equal(sent.status, 201);
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);
    const newest = call(backend, "GET", "/api/messages?channel_id=1&limit=1", { token });
    await requestsLogged(backend, 4);
    assert.equal(answered, null);

    assert.deepEqual((await hold({ on: false })).json, { holding: false, released: 2 });
    // Each goes on to the answer of the moment it is let go: the message posted while it waited is in it.
    assert.equal((await history).json.at(-1).body, "not held");
    assert.deepEqual(
      (await newest).json.map((m) => m.body),
      ["not held"],
    );
    assert.equal((await call(backend, "GET", "/api/messages?channel_id=1&limit=1", { token })).status, 200);

    // With no method, any method on the route is held, but a browser's preflight.
    backend.holdRequests(true, { path: "/api/messages" });
    const posted = call(backend, "POST", "/api/messages", { token, body: { channel_id: 1, body: "held" } });
    await requestsLogged(backend, 6);
    assert.equal((await call(backend, "OPTIONS", "/api/messages")).status, 204);
    assert.equal(backend.holdRequests(false), 1);
    assert.equal((await posted).status, 201);

    for (const route of [
      { path: "api/messages" },
      { path: "/api/messages?channel_id=1" },
      { method: "", path: "/api/messages" },
      { method: "GET" },
    ]) {
      assert.equal((await hold({ on: true, ...route })).status, 400, JSON.stringify(route));
    }
    // A refused route leaves the hold as it was: off.
    assert.equal((await call(backend, "GET", "/api/messages?channel_id=1&limit=1", { token })).status, 200);
  });

  it("pushes raw frames to a channel's sockets and closes sockets from the server side", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const on1 = await openSocket(t, backend, token);
    const on2 = await openSocket(t, backend, token);
    await subscribed(backend, on1, 1);
    await subscribed(backend, on2, 2);

    const pushed = await call(backend, "POST", "/__test/push", { body: { channel_id: 1, text: "{not json" } });
    assert.deepEqual(pushed.json, { sent: 1 });
    assert.deepEqual(await on1.waitFor(1), ["{not json"]);
    assert.deepEqual(on2.frames, []);

    const closed = once(on2.ws, "close");
    assert.deepEqual(
      (await call(backend, "POST", "/__test/close-sockets", { body: { code: 4000, reason: "bye" } })).json,
      { closed: 2 },
    );
    const [code, reason] = await closed;
    assert.equal(code, 4000);
    assert.equal(reason.toString(), "bye");
  });

  it("logs requests and socket events in order without any secret", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend, "bob");
    const socket = await openSocket(t, backend, token);
    await subscribed(backend, socket, 4);
    const sent = (await call(backend, "POST", "/api/messages", { token, body: { channel_id: 4, body: "logged" } }))
      .json;
    await socket.waitFor(1);
    const closed = once(socket.ws, "close");
    socket.ws.close(1000, "done");
    await closed;
    await logged(backend, (e) => e.kind === "close", "the socket's close");

    const log = backend.log();
    const text = JSON.stringify(log);
    assert.equal(text.includes(token), false);
    assert.equal(text.includes(token.split(".")[2]), false);
    assert.equal(text.includes("bob-password"), false);

    const loginEntry = log.requests.find((r) => r.path === "/api/auth/login");
    assert.deepEqual(loginEntry.body, { login: "bob", password: "[REDACTED]" });
    const sendEntry = log.requests.find((r) => r.method === "POST" && r.path === "/api/messages");
    assert.deepEqual(sendEntry.body, { channel_id: 4, body: "logged" });
    assert.equal(sendEntry.headers.authorization, "[REDACTED]");
    assert.equal(sendEntry.headers["content-type"], "application/json");
    const upgrade = log.requests.find((r) => r.path === "/ws");
    assert.deepEqual(upgrade.query, { token: "[REDACTED]" });

    const events = log.events.map((e) => [e.kind, e.channel_id ?? null]);
    assert.deepEqual(events, [
      ["open", null],
      ["client-frame", null],
      ["server-frame", 4],
      ["close", null],
    ]);
    assert.deepEqual(JSON.parse(log.events[2].data), { type: "message:new", payload: sent });
    assert.equal(log.events[3].code, 1000);
    const seqs = [...log.requests, ...log.events].map((e) => e.seq);
    assert.equal(new Set(seqs).size, seqs.length);
    assert.ok(sendEntry.seq < log.events[2].seq);

    assert.equal((await call(backend, "POST", "/__test/clear-log")).status, 200);
    assert.deepEqual(backend.log(), { requests: [], events: [] });
  });

  it("resets to the seed data without ever reusing an id", async (t) => {
    const backend = await withBackend(t);
    const reg = (await call(backend, "POST", "/api/auth/register", { body: { login: "temp", password: "pw" } })).json;
    const alice = await login(backend);
    const before = (
      await call(backend, "POST", "/api/messages", { token: alice.token, body: { channel_id: 1, body: "gone" } })
    ).json;
    await call(backend, "PATCH", "/api/account/profile", { token: alice.token, body: { display_name: "changed" } });
    backend.override({ path: "/api/groups", status: 500, sticky: true });

    assert.equal((await call(backend, "POST", "/__test/reset")).status, 200);

    assert.equal((await call(backend, "GET", "/api/account/profile", { token: reg.token })).status, 401);
    const again = (await call(backend, "POST", "/api/auth/register", { body: { login: "temp", password: "pw" } })).json;
    assert.notEqual(again.user.id, reg.user.id);
    assert.equal((await call(backend, "GET", "/api/account/profile", { token: reg.token })).status, 401);

    // Seed accounts keep their tokens across a reset; their data is back to the seed.
    const profile = (await call(backend, "GET", "/api/account/profile", { token: alice.token })).json;
    assert.equal(profile.display_name, "Алиса");
    assert.equal((await call(backend, "GET", "/api/groups", { token: alice.token })).status, 200);
    const history = (await call(backend, "GET", "/api/messages?channel_id=1&limit=500", { token: alice.token })).json;
    assert.equal(history.length, backend.seed.busyChannelMessages);
    const after = (
      await call(backend, "POST", "/api/messages", { token: alice.token, body: { channel_id: 1, body: "new" } })
    ).json;
    assert.ok(after.id > before.id);
    assert.ok(after.created_at > before.created_at);
  });
});

describe("socket faults", () => {
  const socketUrl = (backend, token) => `${backend.url.replace("http", "ws")}/ws?token=${encodeURIComponent(token)}`;

  it("holds socket upgrades unanswered while holding is on; those held stay so after it is off", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    assert.deepEqual((await call(backend, "POST", "/__test/hold-sockets", { body: { on: true } })).json, {
      holding: true,
    });
    const heldSocket = new WebSocket(socketUrl(backend, token));
    t.after(() => heldSocket.terminate());
    const outcome = [];
    heldSocket.on("open", () => outcome.push("open"));
    heldSocket.on("unexpected-response", (_req, res) => outcome.push(res.statusCode));
    heldSocket.on("error", (err) => outcome.push(err.message));
    await logged(backend, (e) => e.kind === "upgrade-held", "the held upgrade");
    assert.ok(backend.log().requests.some((r) => r.path === "/ws"));
    // The rest of the API still answers.
    assert.equal((await call(backend, "GET", "/api/groups", { token })).status, 200);

    backend.holdSockets(false);
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token)}`), 101);
    assert.deepEqual(outcome, [], "the held upgrade is still unanswered");

    backend.holdSockets(true);
    await backend.reset();
    assert.equal(await upgradeStatus(backend, `?token=${encodeURIComponent(token)}`), 101, "reset stops holding");
  });

  it("drops every socket as it opens, or a while after, while dropping is on; sockets opened after it is off stay", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const drop = (body) => call(backend, "POST", "/__test/drop-sockets", { body });
    const droppedOnce = async () => {
      const ws = new WebSocket(socketUrl(backend, token));
      t.after(() => ws.terminate());
      const seen = [];
      ws.on("open", () => seen.push(Date.now()));
      const [code] = await once(ws, "close");
      assert.equal(seen.length, 1, "it opened first");
      assert.equal(code, 1012);
      return Date.now() - seen[0];
    };
    assert.deepEqual((await drop({ on: true })).json, { dropping: true, afterMs: 0 });
    await droppedOnce();
    await droppedOnce();
    // Given a time, each socket is open that long first, and can be used meanwhile.
    assert.deepEqual((await drop({ on: true, afterMs: 300 })).json, { dropping: true, afterMs: 300 });
    assert.ok((await droppedOnce()) >= 250);
    const { events } = backend.log();
    assert.equal(events.filter((e) => e.kind === "dropped").length, 3);
    for (const afterMs of [-1, "5", null]) assert.equal((await drop({ on: true, afterMs })).status, 400);

    backend.dropSockets(false);
    const kept = await openSocket(t, backend, token);
    await subscribed(backend, kept, 1);
    assert.equal(kept.ws.readyState, WebSocket.OPEN);
    backend.dropSockets(true);
    await backend.reset();
    const afterReset = await openSocket(t, backend, token);
    await subscribed(backend, afterReset, 1);
    assert.equal(afterReset.ws.readyState, WebSocket.OPEN, "reset stops dropping");
    assert.equal((await call(backend, "POST", "/__test/drop-sockets", { body: { on: 1 } })).status, 400);
  });

  it("refuses a hold switch that is not true or false", async (t) => {
    const backend = await withBackend(t);
    const res = await call(backend, "POST", "/__test/hold-sockets", { body: { on: "yes" } });
    assert.equal(res.status, 400);
    assert.deepEqual(res.json, { error: "on must be true or false" });
  });

  it("silences the sockets open now: no frames either way, while a socket opened later works", async (t) => {
    const backend = await withBackend(t);
    const { token } = await login(backend);
    const bob = await login(backend, "bob");
    const first = await openSocket(t, backend, token);
    const second = await openSocket(t, backend, token);
    await subscribed(backend, first, 1);
    await subscribed(backend, second, 1);

    assert.deepEqual((await call(backend, "POST", "/__test/silence-sockets")).json, { silenced: 2 });
    assert.equal(backend.silenceSockets(), 0, "already silent");
    first.send({ type: "unsubscribe", channel_id: 1 });
    const later = await openSocket(t, backend, token);
    await subscribed(backend, later, 1);
    await call(backend, "POST", "/api/messages", { token: bob.token, body: { channel_id: 1, body: "unheard" } });
    assert.match((await later.waitFor(1))[0], /unheard/);
    assert.deepEqual(first.frames, []);
    assert.deepEqual(second.frames, []);

    const { events } = backend.log();
    const laterId = events.filter((e) => e.kind === "open").at(-1).socket;
    assert.deepEqual(
      events.filter((e) => e.kind === "server-frame").map((e) => e.socket),
      [laterId],
    );
    // The silenced socket's own frame never reached the server.
    assert.equal(events.filter((e) => e.kind === "client-frame" && e.data.includes("unsubscribe")).length, 0);
    assert.equal(events.filter((e) => e.kind === "silenced").length, 2);
    assert.equal(first.ws.readyState, WebSocket.OPEN);
  });
});

// Starts the server as a program and waits for its start line; { url, child, output() }.
async function startProgram(t, args, env = {}) {
  const server = fileURLToPath(new URL("./server.mjs", import.meta.url));
  const cleanEnv = { ...process.env };
  for (const name of ["LIVEKIT_URL", "LIVEKIT_API_KEY", "LIVEKIT_API_SECRET"]) delete cleanEnv[name];
  const child = spawn(process.execPath, [server, ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...cleanEnv, ...env },
  });
  t.after(() => child.kill());
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  // A start on a loaded machine can take seconds; the limit only stops a run that hangs.
  const deadline = Date.now() + 60_000;
  while (!/\n/.test(output) && child.exitCode === null) {
    if (Date.now() > deadline) throw new Error(`no start line: ${output}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const match = /^backend listening on (http:\/\/127\.0\.0\.1:(\d+))\n/.exec(output);
  return { url: match?.[1], child, output: () => output };
}

describe("command line", () => {
  it("prints where it listens, answers a registration and never prints a token", async (t) => {
    const program = await startProgram(t, ["--port", "0"]);
    assert.ok(program.url, program.output());
    const backend = { url: program.url };
    const reg = await call(backend, "POST", "/api/auth/register", { body: { login: "x", password: "y" } });
    assert.equal(reg.json.user.login, "x");
    await call(backend, "GET", "/api/account/profile", { token: reg.json.token });
    await call(backend, "GET", "/api/account/profile", { token: "broken" });
    program.child.kill("SIGTERM");
    const [code] = await once(program.child, "exit");
    assert.equal(code, 0);
    assert.equal(program.output().includes(reg.json.token), false);
    assert.equal(program.output().trim().split("\n").length, 1);
  });

  for (const { name, args, env, url, key } of [
    {
      name: "from the environment",
      args: [],
      env: { LIVEKIT_URL: "wss://media.test", LIVEKIT_API_KEY: "APIkey1", LIVEKIT_API_SECRET: "s3cret-value" },
      url: "wss://media.test",
      key: "APIkey1",
    },
    {
      name: "with options over the environment",
      args: ["--media-url", "ws://127.0.0.1:7880", "--media-key", "APIkey2"],
      env: { LIVEKIT_URL: "wss://media.test", LIVEKIT_API_KEY: "APIkey1", LIVEKIT_API_SECRET: "s3cret-value" },
      url: "ws://127.0.0.1:7880",
      key: "APIkey2",
    },
  ]) {
    it(`takes a media server ${name}: tokens name the API key and are signed with the secret`, async (t) => {
      const program = await startProgram(t, ["--port", "0", ...args], env);
      assert.ok(program.url, program.output());
      const backend = { url: program.url };
      const { token } = (
        await call(backend, "POST", "/api/auth/login", { body: { login: "alice", password: "alice-password" } })
      ).json;
      const res = await call(backend, "POST", "/api/voice/rtc/token", { token, body: { channel_id: 3 } });
      assert.equal(res.status, 200);
      assert.equal(res.json.url, url);
      const claims = verifyToken("s3cret-value", res.json.token);
      assert.ok(claims, "signed with the media secret");
      assert.equal(claims.iss, key);
      assert.equal(claims.sub, "alice");
      assert.match(program.output(), new RegExp(`voice rooms on ${url}`));
      assert.equal(program.output().includes("s3cret-value"), false, "the secret is never printed");
    });
  }

  for (const [name, args, env] of [
    ["a key without its secret", ["--media-url", "ws://127.0.0.1:7880", "--media-key", "APIkey1"], {}],
    ["a secret without its key", [], { LIVEKIT_URL: "ws://127.0.0.1:7880", LIVEKIT_API_SECRET: "s3cret-value" }],
    ["a media URL of another kind", ["--media-url", "file:///etc/passwd"], {}],
  ]) {
    it(`refuses to start with ${name}`, async (t) => {
      const program = await startProgram(t, ["--port", "0", ...args], env);
      const [code] = program.child.exitCode === null ? await once(program.child, "exit") : [program.child.exitCode];
      assert.equal(code, 2);
      assert.match(program.output(), /usage:/);
      assert.equal(program.output().includes("s3cret-value"), false);
    });
  }

  it("says so when the port is taken", async (t) => {
    const backend = await withBackend(t);
    const server = fileURLToPath(new URL("./server.mjs", import.meta.url));
    const child = spawn(process.execPath, [server, "--port", String(backend.port)], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const [code] = await once(child, "exit");
    assert.equal(code, 1);
    assert.match(stderr, new RegExp(`port ${backend.port} is already in use`));
  });
});
