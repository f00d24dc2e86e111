// Every request to the backend ends. A request nobody answers would otherwise keep its connection for
// good, and the engine opens only six to one host: a few such requests and nothing more goes out, not the
// history, not the live socket, not a message being sent, even after the backend answers again. So each
// request has a time limit fitting what it carries, and at that limit it is aborted, which frees its
// connection, and it fails like any request that found no backend.
import { noAnswerText } from "./replyErrors";

/** A small call: a short record there and back. */
export const CALL_TIME_LIMIT_MS = 15_000;

// Measured in a page (bench/catch-up-answers-bench.mjs): the largest history, 5,000 messages of about 2 MB,
// arrives within it down to about 0.8 Mbit/s, the 1,250 before it down to about 0.2 Mbit/s. A catch-up's
// larger request that misses it costs only the older part of the gap, as what the smaller ones brought is
// kept, while a longer wait would keep all of that off the screen for longer.
/** A history request, of any size: the time to fetch and read the answer. */
export const HISTORY_TIME_LIMIT_MS = 20_000;

// A picture goes up as a data URL of at most 600,000 characters, and uplinks are slower than downlinks:
// this passes one down to about 0.1 Mbit/s.
/** A call that sends a picture. */
export const UPLOAD_TIME_LIMIT_MS = 60_000;

/** A request the backend did not answer within its time limit; it was aborted then. */
export class NoAnswerInTime extends Error {
  readonly limitMs: number;

  constructor(limitMs: number) {
    super(noAnswerText(limitMs));
    this.name = "NoAnswerInTime";
    this.limitMs = limitMs;
  }
}

/**
 * Runs `work` with a signal that aborts at `limitMs`, or when `given` aborts, whichever comes first, and
 * answers its result. At the limit it fails with NoAnswerInTime at once, even if `work` has not noticed
 * the abort yet; when `given` aborts it fails with that signal's reason. The timer goes as soon as the
 * work settles.
 */
export function withinTimeLimit<T>(
  limitMs: number,
  work: (signal: AbortSignal) => Promise<T>,
  given?: AbortSignal,
): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const end = (failure: unknown) => {
      controller.abort(failure);
      reject(failure);
    };
    if (given?.aborted) {
      end(given.reason);
      return;
    }
    const onGivenAbort = () => end(given?.reason);
    given?.addEventListener("abort", onGivenAbort, { once: true });
    const timer = setTimeout(() => end(new NoAnswerInTime(limitMs)), limitMs);
    work(controller.signal)
      .then(resolve, reject)
      .finally(() => {
        clearTimeout(timer);
        given?.removeEventListener("abort", onGivenAbort);
      });
  });
}
