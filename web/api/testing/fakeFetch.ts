// The chat backend at the fetch level, so tests go through the real API client: answers per route and
// a record of every request.
import { vi } from "vitest";

export interface FakeReply {
  status?: number;
  body?: unknown;
  /** Sent as it is instead of JSON. */
  raw?: string;
  contentType?: string;
}

/** Thrown by fetch as it is: any value stands for a network failure. */
export interface FakeFailure {
  fail: unknown;
}

export type FakeFetchAnswer = FakeReply | FakeFailure | Promise<FakeReply | FakeFailure>;

export interface RecordedRequest {
  method: string;
  path: string;
  body: unknown;
  authorization: string | null;
  /** The signal the request was made with: aborted once the client gave the request up. */
  signal?: AbortSignal;
}

export interface FakeFetch {
  requests: RecordedRequest[];
  /** Answers for "METHOD /path?query"; a list is used up in order and its last entry then repeats. */
  on(route: string, ...answers: FakeFetchAnswer[]): void;
  calls(route: string): RecordedRequest[];
}

export interface Pending<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

/** A promise the test settles (or fails) when it wants to; every test's deferred answer is one of these. */
export function pending<T = FakeReply | FakeFailure>(): Pending<T> {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// As a browser's fetch does: an abort fails the request under way with the signal's reason, and one
// answered already is not touched.
function unlessAborted<T>(answer: T | Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return Promise.resolve(answer);
  if (signal.aborted) return Promise.reject(signal.reason as unknown);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason as unknown);
    signal.addEventListener("abort", onAbort, { once: true });
    Promise.resolve(answer).then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (failure: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(failure);
      },
    );
  });
}

function fakeResponse(reply: FakeReply): Response {
  const status = reply.status ?? 200;
  const text = reply.raw ?? (reply.body === undefined ? "" : JSON.stringify(reply.body));
  const headers = new Headers({ "content-type": reply.contentType ?? "application/json" });
  return { status, headers, text: async () => (status === 204 ? "" : text) } as unknown as Response;
}

export function installFakeFetch(): FakeFetch {
  const routes = new Map<string, FakeFetchAnswer[]>();
  const requests: RecordedRequest[] = [];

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
        authorization: new Headers(init?.headers).get("authorization"),
        signal: init?.signal ?? undefined,
      });
      const queue = routes.get(`${method} ${path}`);
      if (!queue || queue.length === 0) return fakeResponse({ status: 404, body: { error: "Not found" } });
      const answer = await unlessAborted(queue.length > 1 ? queue.shift() : queue[0], init?.signal);
      if (answer !== undefined && "fail" in answer) throw answer.fail;
      return fakeResponse(answer ?? {});
    }),
  );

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
