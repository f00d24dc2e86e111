// The chat backend as the messenger's tests see it: a fetch stub that answers per route, and a socket
// class standing in for the browser's WebSocket. Both go through the real ApiClient.
import { vi } from "vitest";
import { ApiClient } from "../../api";
import { installFakeFetch } from "../../api/testing";
import type { FakeFetch } from "../../api/testing";
import type { Channel, Message } from "../../api";

// An answer of { fail } makes fetch throw that value, an Error or any other: a network failure.
export { pending } from "../../api/testing";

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
    // As in a browser, the closing is reported a moment later.
    queueMicrotask(() => this.dispatchEvent(new Event("close")));
  }

  /** The server or the network ends the connection (also one that never opened). */
  drop(): void {
    if (this.readyState === FakeSocket.CLOSED) return;
    this.readyState = FakeSocket.CLOSED;
    this.dispatchEvent(new Event("close"));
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

export interface FakeChatBackend extends FakeFetch {
  api: ApiClient;
}

export function installFakeChatBackend(): FakeChatBackend {
  FakeSocket.made = [];
  FakeSocket.journal = [];
  const backend = installFakeFetch();
  vi.stubGlobal("WebSocket", FakeSocket);
  return { ...backend, api: new ApiClient({ baseUrl: "http://backend.test", getToken: () => "token" }) };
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
