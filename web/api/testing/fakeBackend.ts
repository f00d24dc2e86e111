// A stand-in for the chat backend at the fetch level, so tests go through the real API client. An
// Error as an answer is a network failure.
import { installFakeFetch, pending } from "./fakeFetch";
import type { FakeFailure, FakeReply, RecordedRequest } from "./fakeFetch";

export type FakeAnswer = FakeReply | Error | Promise<FakeReply | Error>;

export interface FakeBackend {
  requests: RecordedRequest[];
  /** Answers for "METHOD /path" (path with query); a list is used up in order, its last entry then repeats. */
  on(route: string, ...answers: FakeAnswer[]): void;
  calls(route: string): RecordedRequest[];
}

export const FAKE_BASE_URL = "http://backend.test";

/** A promise of a reply that the test settles when it wants to. */
export function deferred() {
  return pending<FakeReply | Error>();
}

function settled(answer: FakeReply | Error | undefined): FakeReply | FakeFailure {
  if (answer === undefined || answer instanceof Error) return { fail: answer ?? new Error("no answer") };
  return answer;
}

export function installFakeBackend(): FakeBackend {
  const backend = installFakeFetch();
  return {
    requests: backend.requests,
    on(route, ...answers) {
      backend.on(
        route,
        ...answers.map((answer) => (answer instanceof Promise ? answer.then(settled) : settled(answer))),
      );
    },
    calls: backend.calls,
  };
}

/** A JSON Web Token whose payload is the given value; the signature is not checked by the UI. */
export function tokenFor(payload: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(payload));
  const base64 = btoa(String.fromCharCode(...bytes));
  const base64url = base64.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${base64url}.c2lnbmF0dXJl`;
}
