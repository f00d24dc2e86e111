import { useEffect } from "react";
import { lateAnswerGuard } from "../hooks";
import type { ApiClient } from "../api";

/**
 * While `active`, asks the backend once whose the session is (again for a new client or `key`): the
 * answer goes to `onProfile`, a failure to `onFailure`. An answer for a client or key that has been
 * replaced is dropped. With `limitMs`, a backend that has not answered by then counts as failed
 * (a failure that is no refusal of the token), and its answer, should it still come, is dropped too.
 */
export function useProfileAnswer(
  active: boolean,
  api: ApiClient,
  key: unknown,
  onProfile: (profile: unknown) => void,
  onFailure: (failure: unknown) => void,
  limitMs?: number,
): void {
  useEffect(() => {
    if (!active) return;
    const guard = lateAnswerGuard();
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The first of the answer, the failure and the time limit settles the round; the others are late.
    const settle = (apply: () => void) => {
      if (guard.isLate()) return;
      guard.end();
      clearTimeout(timer);
      apply();
    };
    if (limitMs !== undefined)
      timer = setTimeout(() => settle(() => onFailure(new Error(`no answer within ${limitMs} ms`))), limitMs);
    api.getAccountProfile().then(
      (profile) => settle(() => onProfile(profile)),
      (failure: unknown) => settle(() => onFailure(failure)),
    );
    return () => {
      guard.end();
      clearTimeout(timer);
    };
  }, [active, api, key, onProfile, onFailure, limitMs]);
}
