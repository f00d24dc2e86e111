import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "./baseUrl";
import { ApiClient, createApiClient } from "./client";
import { API_UNAVAILABLE_TEXT, INVALID_JSON_TEXT } from "./replyErrors";
import { isSessionRejection } from "./replyPipeline";
import { CALL_TIME_LIMIT_MS, HISTORY_TIME_LIMIT_MS, NoAnswerInTime, UPLOAD_TIME_LIMIT_MS } from "./requestDeadline";
import { noAnswerText } from "./replyErrors";

interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

function fakeFetch(reply: () => Response) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    sent.push({
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body === undefined ? undefined : JSON.parse(init.body as string),
    });
    return reply();
  });
  vi.stubGlobal("fetch", fetchMock);
  return sent;
}

function reply(status: number, contentType: string | null, body: string): Response {
  const headers: Record<string, string> = contentType === null ? {} : { "Content-Type": contentType };
  return new Response(status === 204 ? null : body, { status, headers });
}

const client = () => createApiClient({ baseUrl: "http://api.test", getToken: () => null });

afterEach(() => {
  vi.unstubAllGlobals();
  setApiBaseUrl("");
});

describe("reply handling", () => {
  const html = API_UNAVAILABLE_TEXT;
  // status, content type, body -> value (ok) or exact message (fail)
  const cases: Array<[string, number, string | null, string, { ok: unknown } | { fail: string }]> = [
    ["204 yields no value", 204, null, "", { ok: undefined }],
    ["200 empty body yields no value", 200, "application/json", "", { ok: undefined }],
    ["200 whitespace only is not JSON", 200, "application/json", "  \n\t ", { fail: INVALID_JSON_TEXT }],
    [
      "200 JSON list",
      200,
      "application/json",
      '[{"id":1,"name":"A","icon_url":null}]',
      { ok: [{ id: 1, name: "A", icon_url: null }] },
    ],
    ["200 JSON null is a value", 200, "application/json", "null", { ok: null }],
    ["200 not JSON", 200, "text/plain", "hello", { fail: INVALID_JSON_TEXT }],
    [
      "500 error object",
      500,
      "application/json",
      '{"error":"Internal server error"}',
      { fail: "Internal server error" },
    ],
    [
      "401 error object kept verbatim",
      401,
      "application/json",
      '{"error":"Invalid credentials"}',
      { fail: "Invalid credentials" },
    ],
    ["error empty text", 400, "application/json", '{"error":""}', { fail: "" }],
    ["error null", 400, "application/json", '{"error":null}', { fail: "HTTP 400" }],
    ["error number", 409, "application/json", '{"error":42}', { fail: "42" }],
    ["error truth value", 400, "application/json", '{"error":false}', { fail: "false" }],
    // An error that is an object or a list shows as its JSON text rather than "[object Object]".
    ["error object", 422, "application/json", '{"error":{"field":"login"}}', { fail: '{"field":"login"}' }],
    ["error list", 400, "application/json", '{"error":["a","b"]}', { fail: '["a","b"]' }],
    ["object without error", 400, "application/json", '{"message":"x"}', { fail: "HTTP 400" }],
    ["JSON null body", 400, "application/json", "null", { fail: "HTTP 400" }],
    ["JSON list body", 400, "application/json", '["error"]', { fail: "HTTP 400" }],
    ["502 empty body", 502, null, "", { fail: "HTTP 502" }],
    ["404 plain text", 404, "text/plain", "Not Found", { fail: "HTTP 404" }],
    ["HTML by content type with charset, 200", 200, "text/html; charset=utf-8", '{"a":1}', { fail: html }],
    ["HTML by content type, 404", 404, "Text/HTML", "", { fail: html }],
    ["DOCTYPE after blank lines, upper case", 200, "application/json", "\n\n  <!DOCTYPE html><p>x", { fail: html }],
    ["<html> opening, 500", 500, null, " <HTML><body>down</body></HTML>", { fail: html }],
  ];

  it.each(cases)("%s", async (_name, status, contentType, body, expected) => {
    fakeFetch(() => reply(status, contentType, body));
    const result = client().getGroups();
    if ("ok" in expected) {
      await expect(result).resolves.toEqual(expected.ok);
    } else {
      const error = await result.then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toBe(expected.fail);
    }
  });

  it("passes a transport failure through unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(failure)),
    );
    await expect(client().getAccountProfile()).rejects.toBe(failure);
  });
});

describe("a refused session told apart from a backend out of reach", () => {
  // Only the backend's own no to the token ends a session; anything else may pass.
  const cases: Array<[string, () => Response | Promise<never>, boolean]> = [
    ["401 with an error text", () => reply(401, "application/json", '{"error":"Unauthorized"}'), true],
    ["403 without a body", () => reply(403, null, ""), true],
    ["500 server error", () => reply(500, "application/json", '{"error":"Internal server error"}'), false],
    ["502 from a proxy", () => reply(502, null, ""), false],
    ["404", () => reply(404, "application/json", '{"error":"Not found"}'), false],
    ["401 as an HTML page (no API behind the address)", () => reply(401, "text/html", "<html></html>"), false],
    ["200 that is not JSON", () => reply(200, "text/plain", "hello"), false],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), false],
  ];

  it.each(cases)("%s", async (_name, answer, rejected) => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => answer()),
    );
    const failure = await client()
      .getAccountProfile()
      .then(
        () => "resolved",
        (e: unknown) => e,
      );
    expect(failure).not.toBe("resolved");
    expect(isSessionRejection(failure)).toBe(rejected);
  });
});

describe("headers", () => {
  const cases: Array<[string, string | null, (c: ApiClient) => Promise<unknown>, Record<string, string>]> = [
    ["GET with token", "tok", (c) => c.getGroups(), { Authorization: "Bearer tok" }],
    ["GET without token", null, (c) => c.getGroups(), {}],
    ["empty token counts as none", "", (c) => c.login("a", "b"), { "Content-Type": "application/json" }],
    [
      "body with token",
      "tok",
      (c) => c.sendMessage(3, "hi"),
      { "Content-Type": "application/json", Authorization: "Bearer tok" },
    ],
    [
      "sign-in carries a stale token too",
      "old",
      (c) => c.login("a", "b"),
      { "Content-Type": "application/json", Authorization: "Bearer old" },
    ],
    ["join has no body and no content type", "tok", (c) => c.joinGroup(5), { Authorization: "Bearer tok" }],
  ];

  it.each(cases)("%s", async (_name, token, call, expected) => {
    const sent = fakeFetch(() => reply(204, null, ""));
    await call(createApiClient({ baseUrl: "", getToken: () => token }));
    expect(sent[0].headers).toEqual(expected);
  });

  it("asks for the token anew at every request", async () => {
    const sent = fakeFetch(() => reply(204, null, ""));
    let token: string | null = "first";
    const c = createApiClient({ baseUrl: "", getToken: () => token });
    await c.getGroups();
    token = null;
    await c.getGroups();
    expect(sent.map((s) => s.headers.Authorization)).toEqual(["Bearer first", undefined]);
  });

  it("reads the stored token from session storage before local storage", async () => {
    const sent = fakeFetch(() => reply(204, null, ""));
    localStorage.setItem("tarvo_token", "local");
    sessionStorage.setItem("tarvo_token", "session");
    await createApiClient({ baseUrl: "" }).getGroups();
    sessionStorage.removeItem("tarvo_token");
    await createApiClient({ baseUrl: "" }).getGroups();
    localStorage.removeItem("tarvo_token");
    await createApiClient({ baseUrl: "" }).getGroups();
    expect(sent.map((s) => s.headers.Authorization)).toEqual(["Bearer session", "Bearer local", undefined]);
  });
});

describe("requests", () => {
  const cases: Array<[string, (c: ApiClient) => Promise<unknown>, string, string, unknown]> = [
    ["login", (c) => c.login("ann", " pw "), "POST", "/api/auth/login", { login: "ann", password: " pw " }],
    ["register", (c) => c.register("ann", "pw"), "POST", "/api/auth/register", { login: "ann", password: "pw" }],
    ["groups", (c) => c.getGroups(), "GET", "/api/groups", undefined],
    ["create group without icon leaves it out", (c) => c.createGroup("G"), "POST", "/api/groups", { name: "G" }],
    [
      "create group with null icon sends null",
      (c) => c.createGroup("G", null),
      "POST",
      "/api/groups",
      { name: "G", icon_url: null },
    ],
    ["join", (c) => c.joinGroup(12), "POST", "/api/groups/12/join", undefined],
    ["channels", (c) => c.getChannels(7), "GET", "/api/channels?group_id=7", undefined],
    [
      "create channel defaults to text",
      (c) => c.createChannel(1, "general"),
      "POST",
      "/api/channels",
      { group_id: 1, name: "general", type: "text" },
    ],
    ["messages default limit", (c) => c.getMessages(9), "GET", "/api/messages?channel_id=9&limit=50", undefined],
    ["messages with limit", (c) => c.getMessages(9, 10), "GET", "/api/messages?channel_id=9&limit=10", undefined],
    ["send", (c) => c.sendMessage(4, "hello"), "POST", "/api/messages", { channel_id: 4, body: "hello" }],
    ["voice token", (c) => c.getVoiceToken(2), "POST", "/api/voice/rtc/token", { channel_id: 2 }],
    ["profile", (c) => c.getAccountProfile(), "GET", "/api/account/profile", undefined],
    [
      "profile change keeps nulls",
      (c) => c.updateAccountProfile({ bio: null, banner_url: "preset:sky" }),
      "PATCH",
      "/api/account/profile",
      { bio: null, banner_url: "preset:sky" },
    ],
    // Ids that are not plain numbers must not be able to change the path or the query.
    [
      "id in path is encoded",
      (c) => c.joinGroup("1/../../admin?x" as unknown as number),
      "POST",
      "/api/groups/1%2F..%2F..%2Fadmin%3Fx/join",
      undefined,
    ],
    [
      "id in query is encoded",
      (c) => c.getChannels("1&group_id=2" as unknown as number),
      "GET",
      "/api/channels?group_id=1%26group_id%3D2",
      undefined,
    ],
  ];

  it.each(cases)("%s", async (_name, call, method, path, body) => {
    const sent = fakeFetch(() => reply(204, null, ""));
    await call(createApiClient({ baseUrl: "http://api.test/base", getToken: () => null }));
    expect(sent[0]).toMatchObject({ method, url: `http://api.test/base${path}` });
    expect(sent[0].body).toEqual(body);
  });
});

describe("base URL", () => {
  const cases: Array<[string, string, string]> = [
    ["entry point URL with one slash", "http://127.0.0.1:3001/", "http://127.0.0.1:3001/api/groups"],
    ["two slashes keep one", "http://127.0.0.1:3001//", "http://127.0.0.1:3001//api/groups"],
    ["no slash", "http://127.0.0.1:3001", "http://127.0.0.1:3001/api/groups"],
    ["empty: relative to the page", "", "/api/groups"],
  ];

  it.each(cases)("%s", async (_name, base, url) => {
    const sent = fakeFetch(() => reply(204, null, ""));
    setApiBaseUrl(base);
    await createApiClient().getGroups();
    expect(sent[0].url).toBe(url);
  });

  it("is read when a client is made, and an explicit empty base counts", async () => {
    const sent = fakeFetch(() => reply(204, null, ""));
    setApiBaseUrl("http://one");
    const early = createApiClient();
    const explicitEmpty = createApiClient({ baseUrl: "" });
    const nullBase = createApiClient({ baseUrl: null });
    setApiBaseUrl("http://two");
    await early.getGroups();
    await explicitEmpty.getGroups();
    await nullBase.getGroups();
    expect(sent.map((s) => s.url)).toEqual(["http://one/api/groups", "/api/groups", "http://one/api/groups"]);
  });
});

describe("live socket", () => {
  class FakeSocket {
    static opened: FakeSocket[] = [];
    url: string;
    onmessage: ((frame: MessageEvent) => void) | null = null;
    constructor(url: string) {
      this.url = url;
      FakeSocket.opened.push(this);
    }
    deliver(data: unknown) {
      this.onmessage?.({ data } as MessageEvent);
    }
  }

  beforeEach(() => {
    FakeSocket.opened = [];
    vi.stubGlobal("WebSocket", FakeSocket);
  });

  const cases: Array<[string, string, string | null, string]> = [
    ["http base", "http://127.0.0.1:3001", "abc", "ws://127.0.0.1:3001/ws?token=abc"],
    ["https base with default port", "https://chat.example:443", "abc", "wss://chat.example/ws?token=abc"],
    ["base path, query and fragment dropped", "http://host:8080/api/v1?x=1#f", "t", "ws://host:8080/ws?token=t"],
    ["other protocol gives ws", "ftp://host", "t", "ws://host/ws?token=t"],
    ["no token ends in token=", "http://127.0.0.1:3001", null, "ws://127.0.0.1:3001/ws?token="],
    ["token percent-encoded", "http://h", "a b+c/=é~*'()!", "ws://h/ws?token=a%20b%2Bc%2F%3D%C3%A9~*'()!"],
    ["empty base takes the page's scheme and host", "", "t", `ws://${window.location.host}/ws?token=t`],
  ];

  it.each(cases)("%s", (_name, base, token, url) => {
    createApiClient({ baseUrl: base, getToken: () => token }).connectWebSocket(() => undefined);
    expect(FakeSocket.opened[0].url).toBe(url);
  });

  it("opens no socket when the base URL is not a valid URL", () => {
    expect(() =>
      createApiClient({ baseUrl: "not a url", getToken: () => null }).connectWebSocket(() => undefined),
    ).toThrow();
    expect(FakeSocket.opened).toHaveLength(0);
  });

  it("hands parsed frames on and drops broken ones without losing later frames", () => {
    const received: unknown[] = [];
    const socket = createApiClient({ baseUrl: "http://h", getToken: () => null }).connectWebSocket((frame) => {
      if ((frame as { boom?: boolean }).boom) throw new Error("handler failed");
      received.push(frame);
    });
    const fake = FakeSocket.opened[0];
    expect(socket).toBe(fake as unknown as WebSocket);
    fake.deliver('{"type":"message:new","payload":{"id":1}}');
    fake.deliver("not json");
    fake.deliver(new ArrayBuffer(4));
    fake.deliver('{"boom":true}');
    fake.deliver('{"type":"message:new","payload":{"id":2}}');
    expect(received).toEqual([
      { type: "message:new", payload: { id: 1 } },
      { type: "message:new", payload: { id: 2 } },
    ]);
  });
});

describe("time limits", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.clearAllTimers();
    vi.useRealTimers();
  });

  /** A backend that takes every request and never answers; a fetch ends only when its signal aborts. */
  function swallowing() {
    const signals: AbortSignal[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit = {}) =>
          new Promise<Response>((_resolve, reject) => {
            const signal = init.signal;
            if (!signal) return;
            signals.push(signal);
            signal.addEventListener("abort", () => reject(signal.reason as unknown));
          }),
      ),
    );
    return signals;
  }

  const picture = "data:image/jpeg;base64,/9j/4AAQ";
  const cases: Array<[string, (c: ApiClient) => Promise<unknown>, number]> = [
    ["login", (c) => c.login("ann", "pw"), CALL_TIME_LIMIT_MS],
    ["register", (c) => c.register("ann", "pw"), CALL_TIME_LIMIT_MS],
    ["groups", (c) => c.getGroups(), CALL_TIME_LIMIT_MS],
    ["create group", (c) => c.createGroup("G"), CALL_TIME_LIMIT_MS],
    ["join", (c) => c.joinGroup(1), CALL_TIME_LIMIT_MS],
    ["channels", (c) => c.getChannels(1), CALL_TIME_LIMIT_MS],
    ["create channel", (c) => c.createChannel(1, "general"), CALL_TIME_LIMIT_MS],
    ["history", (c) => c.getMessages(1), HISTORY_TIME_LIMIT_MS],
    ["the largest history", (c) => c.getMessages(1, 5_000), HISTORY_TIME_LIMIT_MS],
    ["send", (c) => c.sendMessage(1, "hi"), CALL_TIME_LIMIT_MS],
    ["voice token", (c) => c.getVoiceToken(3), CALL_TIME_LIMIT_MS],
    ["profile", (c) => c.getAccountProfile(), CALL_TIME_LIMIT_MS],
    ["status change", (c) => c.updateAccountProfile({ status: "dnd" }), CALL_TIME_LIMIT_MS],
    ["a banner link or preset", (c) => c.updateAccountProfile({ banner_url: "preset:sky" }), CALL_TIME_LIMIT_MS],
    ["an avatar's picture", (c) => c.updateAccountProfile({ avatar_url: picture }), UPLOAD_TIME_LIMIT_MS],
    ["a banner's picture", (c) => c.updateAccountProfile({ bio: "hi", banner_url: picture }), UPLOAD_TIME_LIMIT_MS],
  ];

  it.each(cases)("%s is aborted at its limit and fails with the text the views show", async (_name, call, limit) => {
    const signals = swallowing();
    const failed = vi.fn();
    call(client()).then(undefined, failed);
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(signals).toHaveLength(1);
    expect(signals[0].aborted).toBe(false);
    expect(failed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(signals[0].aborted).toBe(true);
    expect(failed).toHaveBeenCalledTimes(1);
    const failure: unknown = failed.mock.calls[0][0];
    expect(failure).toBeInstanceOf(NoAnswerInTime);
    expect(failure).toHaveProperty("message", noAnswerText(limit));
    expect(isSessionRejection(failure)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("an answer whose body stalls half-way is aborted at the limit too", async () => {
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit = {}) => {
        signal = init.signal ?? undefined;
        const text = () =>
          new Promise<string>((_resolve, reject) =>
            signal?.addEventListener("abort", () => reject(signal?.reason as unknown)),
          );
        return { status: 200, headers: new Headers(), text } as unknown as Response;
      }),
    );
    const failed = vi.fn();
    client().getGroups().then(undefined, failed);
    await vi.advanceTimersByTimeAsync(CALL_TIME_LIMIT_MS);
    expect(signal?.aborted).toBe(true);
    expect(failed).toHaveBeenCalledWith(expect.any(NoAnswerInTime));
  });

  it("fails at the limit even when the fetch does not heed its signal", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>(() => undefined)),
    );
    const failed = vi.fn();
    client().getGroups().then(undefined, failed);
    await vi.advanceTimersByTimeAsync(CALL_TIME_LIMIT_MS);
    expect(failed).toHaveBeenCalledWith(expect.any(NoAnswerInTime));
  });

  it("an answer within the limit is taken, and its timer goes", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(
        () =>
          new Promise<Response>((resolve) =>
            setTimeout(() => resolve(reply(200, "application/json", "[]")), CALL_TIME_LIMIT_MS - 1),
          ),
      ),
    );
    const groups = client().getGroups();
    await vi.advanceTimersByTimeAsync(CALL_TIME_LIMIT_MS - 1);
    await expect(groups).resolves.toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a history request given up by its caller is aborted at once with the caller's reason", async () => {
    const signals = swallowing();
    const stop = new AbortController();
    const history = client().getMessages(1, 250, stop.signal);
    await vi.advanceTimersByTimeAsync(0);
    const reason = new Error("socket gone");
    stop.abort(reason);
    expect(signals[0].aborted).toBe(true);
    await expect(history).rejects.toBe(reason);
    expect(vi.getTimerCount()).toBe(0);
  });
});
