// The chat's own limit on the requests it makes to come back after a drop. The backend client sets no
// time limit, so a backend that takes a request and never answers would leave the chat waiting for good:
// the socket back, the missed messages never fetched and the next check never asked.

// One deadline for every size of catch-up request. Measured in a page (bench/catch-up-answers-bench.mjs), the
// largest, 5,000 messages of about 2 MB, arrives within it down to about 0.8 Mbit/s, the 1,250 before it down to
// about 0.2 Mbit/s; a larger request that misses it costs only the older part of the gap, as what the smaller
// ones brought is kept, while a longer wait would keep all of that off the screen for longer.
/** How long a catch-up request or a check of the newest message may go unanswered before it counts as failed. */
export const RECOVERY_DEADLINE_MS = 20_000;

/** A request the backend took but did not answer within the deadline. */
export class NoAnswerInTime extends Error {
  constructor(ms: number) {
    super(`no answer within ${ms} ms`);
    this.name = "NoAnswerInTime";
  }
}

/**
 * The request's answer or failure if it comes within RECOVERY_DEADLINE_MS, else NoAnswerInTime at that
 * moment; an answer after that is dropped. The timer goes as soon as the request settles.
 */
export function withinRecoveryDeadline<T>(request: Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new NoAnswerInTime(RECOVERY_DEADLINE_MS)), RECOVERY_DEADLINE_MS);
    request.then(
      (answer) => {
        clearTimeout(timer);
        resolve(answer);
      },
      (failure: unknown) => {
        clearTimeout(timer);
        reject(failure);
      },
    );
  });
}
