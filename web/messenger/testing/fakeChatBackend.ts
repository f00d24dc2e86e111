// The chat backend as the messenger's tests see it: a fetch stub that answers per route, and a socket
// class standing in for the browser's WebSocket. Both go through the real ApiClient.
import { vi } from "vitest";
import { ApiClient } from "../../api";
import type { Channel, Message } from "../../api";

export interface Reply {
  status?: number;
  body?: unknown;
  /** Sent as it is instead of JSON. */
  raw?: string;
  contentType?: string;
}

/** An Error or any other thrown value stands for a network failure. */
export type Answer = Reply | { fail: unknown } | Promise<Reply | { fail: unknown }>;

export interface RecordedRequest {
  method: string;
  path: string;
  body: unknown;
}

export interface Pending<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
}

export function pending<T = Reply | { fail: unknown }>(): Pending<T> {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

export class FakeSocket extends EventTarget {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  /** Every socket made since the last install, oldest first. */
  static made: FakeSocket[] = [];
  /** What the client did on any socket, in order: the frames it sent and "close". */
  static journal: string[] = [];

  readonly url: string;
  readyState = FakeSocket.CONNECTING;
  onmessage: ((event: MessageEvent) => void) | null = null;

  constructor(url: string) {
    super();
    this.url = url;
    FakeSocket.made.push(this);
  }

  send(data: string): void {
    if (this.readyState !== FakeSocket.OPEN) throw new Error("InvalidStateError: socket not open");
    FakeSocket.journal.push(data);
  }

  close(): void {
    if (this.readyState === FakeSocket.CLOSED) return;
    this.readyState = FakeSocket.CLOSED;
    FakeSocket.journal.push("close");
  }

  /** The server accepts the connection. */
  accept(): void {
    this.readyState = FakeSocket.OPEN;
    this.dispatchEvent(new Event("open"));
  }

  /** A text frame from the server. */
  receive(text: string): void {
    if (this.readyState !== FakeSocket.OPEN) return;
    this.onmessage?.(new MessageEvent("message", { data: text }));
  }

  static last(): FakeSocket {
    const socket = FakeSocket.made[FakeSocket.made.length - 1];
    if (!socket) throw new Error("no socket was opened");
    return socket;
  }
}

export interface FakeChatBackend {
  api: ApiClient;
  requests: RecordedRequest[];
  /** Answers for "METHOD /path?query"; a list is used up in order and its last entry then repeats. */
  on(route: string, ...answers: Answer[]): void;
  calls(route: string): RecordedRequest[];
}

function fakeResponse(reply: Reply): Response {
  const status = reply.status ?? 200;
  const text = reply.raw ?? (reply.body === undefined ? "" : JSON.stringify(reply.body));
  const headers = new Headers({ "content-type": reply.contentType ?? "application/json" });
  return { status, headers, text: async () => (status === 204 ? "" : text) } as unknown as Response;
}

export function installFakeChatBackend(): FakeChatBackend {
  const routes = new Map<string, Answer[]>();
  const requests: RecordedRequest[] = [];
  FakeSocket.made = [];
  FakeSocket.journal = [];

  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(String(input));
      const method = init?.method ?? "GET";
      const path = url.pathname + url.search;
      requests.push({
        method,
        path,
        body: typeof init?.body === "string" ? (JSON.parse(init.body) as unknown) : undefined,
      });
      const queue = routes.get(`${method} ${path}`);
      if (!queue || queue.length === 0) return fakeResponse({ status: 404, body: { error: "Not found" } });
      const answer = await (queue.length > 1 ? queue.shift() : queue[0]);
      if (answer !== undefined && "fail" in answer) throw answer.fail;
      return fakeResponse(answer ?? {});
    }),
  );
  vi.stubGlobal("WebSocket", FakeSocket);

  return {
    api: new ApiClient({ baseUrl: "http://backend.test", getToken: () => "token" }),
    requests,
    on(route, ...answers) {
      routes.set(route, answers);
    },
    calls(route) {
      return requests.filter((r) => `${r.method} ${r.path}` === route);
    },
  };
}

export function channel(id: number, name = `channel-${id}`, type: Channel["type"] = "text"): Channel {
  return { id, name, type };
}

export function message(id: number, channelId: number, body = `message ${id}`, login = "alice"): Message {
  return {
    id,
    channel_id: channelId,
    user_id: login === "alice" ? 1 : 2,
    user_login: login,
    body,
    created_at: new Date(Date.UTC(2025, 4, 1, 12, 0, id)).toISOString(),
  };
}

export const historyRoute = (channelId: number) => `GET /api/messages?channel_id=${channelId}&limit=50`;
export const channelsRoute = (groupId: number) => `GET /api/channels?group_id=${groupId}`;
export const SEND_ROUTE = "POST /api/messages";
