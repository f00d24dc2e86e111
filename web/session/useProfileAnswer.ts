import { useEffect } from "react";
import { lateAnswerGuard } from "../api";
import type { ApiClient } from "../api";

/**
 * While `active`, asks the backend once whose the session is (again for a new client or `key`): the
 * answer goes to `onProfile`, a failure to `onFailure`. An answer for a client or key that has been
 * replaced is dropped.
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
    api.getAccountProfile().then(
      (profile) => {
        if (!guard.isLate()) onProfile(profile);
      },
      (failure: unknown) => {
        if (!guard.isLate()) onFailure(failure);
      },
    );
    return guard.end;
  }, [active, api, key, onProfile, onFailure]);
}
