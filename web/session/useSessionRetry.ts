import { useEffect } from "react";
import type { ApiClient } from "../api";
import { lateAnswerGuard } from "../hooks";

/** Pause before the next "who am I" of an unconfirmed session: 5 s, doubling up to two minutes. */
export function sessionRetryDelayMs(attempt: number): number {
  return Math.min(5_000 * 2 ** Math.max(0, attempt), 120_000);
}

export type ProfileOutcome = { profile: unknown } | { failure: unknown };

/**
 * While `active`, an unconfirmed session asks again: after a pause that grows, and at once when the
 * network returns. Each answer goes to `settle`.
 */
export function useSessionRetry(
  active: boolean,
  token: string,
  api: ApiClient,
  settle: (outcome: ProfileOutcome, token: string) => void,
): void {
  useEffect(() => {
    if (!active) return;
    const guard = lateAnswerGuard();
    let attempt = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let asking = false;
    const ask = () => {
      if (guard.isLate() || asking) return;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      asking = true;
      const settleOne = (outcome: ProfileOutcome) => {
        asking = false;
        if (guard.isLate()) return;
        settle(outcome, token);
        schedule();
      };
      api.getAccountProfile().then(
        (profile) => settleOne({ profile }),
        (failure: unknown) => settleOne({ failure }),
      );
    };
    // Settling the session ends this effect, so the next attempt is only planned while it stays open.
    const schedule = () => {
      if (guard.isLate() || timer !== null) return;
      timer = setTimeout(ask, sessionRetryDelayMs(attempt++));
    };
    schedule();
    window.addEventListener("online", ask);
    return () => {
      guard.end();
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener("online", ask);
    };
  }, [active, token, api, settle]);
}
