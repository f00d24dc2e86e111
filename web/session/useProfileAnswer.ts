import { useEffect } from "react";
import { lateAnswerGuard } from "../hooks";
import type { ApiClient } from "../api";

/**
 * While `active`, asks the backend once whose the session is (again for a new client or `key`): the
 * answer goes to `onProfile`, a failure to `onFailure`. An answer for a client or key that has been
 * replaced is dropped. A backend that does not answer fails the request at the client's time limit (a
 * failure that is no refusal of the token).
 */
export function useProfileAnswer(
  active: boolean,
  api: ApiClient,
  key: unknown,
  onProfile: (profile: unknown) => void,
  onFailure: (failure: unknown) => void,
): void {
  useEffect(() => {
    if (!active) return;
    const guard = lateAnswerGuard();
    const settle = (apply: () => void) => {
      if (guard.isLate()) return;
      guard.end();
      apply();
    };
    api.getAccountProfile().then(
      (profile) => settle(() => onProfile(profile)),
      (failure: unknown) => settle(() => onFailure(failure)),
    );
    return guard.end;
  }, [active, api, key, onProfile, onFailure]);
}
