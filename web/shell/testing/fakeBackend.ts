// A stand-in for the chat backend at the fetch level, so tests go through the real API client.
import { vi } from "vitest";

export interface FakeReply {
  status?: number;
  body?: unknown;
  /** Sent as it is instead of JSON. */
  raw?: string;
}

export type FakeAnswer = FakeReply | Error | Promise<FakeReply | Error>;

export interface RecordedRequest {
  method: string;
  path: string;
  body: unknown;
  authorization: string | null;
}

export interface FakeBackend {
  requests: RecordedRequest[];
  /** Answers for "METHOD /path" (path with query); a list is used up in order, its last entry then repeats. */
  on(route: string, ...answers: FakeAnswer[]): void;
  calls(route: string): RecordedRequest[];
}

export const FAKE_BASE_URL = "http://backend.test";

/** A promise of a reply that the test settles when it wants to. */
export function deferred(): { promise: Promise<FakeReply | Error>; resolve: (reply: FakeReply | Error) => void } {
  let resolve: (reply: FakeReply | Error) => void = () => undefined;
  const promise = new Promise<FakeReply | Error>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

export function installFakeBackend(): FakeBackend {
  const routes = new Map<string, FakeAnswer[]>();
  const requests: RecordedRequest[] = [];

  const fetchStub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const method = init?.method ?? "GET";
    const path = url.pathname + url.search;
    const headers = new Headers(init?.headers);
    requests.push({
      method,
      path,
      body: typeof init?.body === "string" ? (JSON.parse(init.body) as unknown) : undefined,
      authorization: headers.get("authorization"),
    });
    const queue = routes.get(`${method} ${path}`);
    if (!queue || queue.length === 0) return new Response(JSON.stringify({ error: "Not found" }), { status: 404 });
    const answer = await (queue.length > 1 ? queue.shift() : queue[0]);
    if (answer === undefined || answer instanceof Error) throw answer ?? new Error("no answer");
    const status = answer.status ?? 200;
    const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
    return new Response(status === 204 ? null : text, {
      status,
      headers: { "content-type": answer.raw === undefined ? "application/json" : "text/plain" },
    });
  });
  vi.stubGlobal("fetch", fetchStub);

  return {
    requests,
    on(route, ...answers) {
      routes.set(route, answers);
    },
    calls(route) {
      return requests.filter((r) => `${r.method} ${r.path}` === route);
    },
  };
}

/** A JSON Web Token whose payload is the given value; the signature is not checked by the UI. */
export function tokenFor(payload: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(payload));
  const base64 = btoa(String.fromCharCode(...bytes));
  const base64url = base64.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${base64url}.c2lnbmF0dXJl`;
}
