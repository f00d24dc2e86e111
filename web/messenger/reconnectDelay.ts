// How long a dropped live socket waits before it tries again: quick after a short blip, yet a backend
// that stays away is asked at most twice a minute.
const FIRST_RETRY_MS = 1_000;
const LATEST_RETRY_MS = 30_000;

/** The wait before the given retry, the first retry being number 0: 1 s, doubling up to 30 s. */
export function reconnectDelay(retry: number): number {
  return Math.min(FIRST_RETRY_MS * 2 ** Math.min(retry, 30), LATEST_RETRY_MS);
}
