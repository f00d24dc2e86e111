import { useEffect } from "react";
import { lateAnswerGuard } from "../api";
import type { ApiClient } from "../api";
import type { ProfileOutcome } from "./useSessionRetry";

/**
 * While `active`, asks the backend once who the restored session's token belongs to; the answer goes to
 * `settle`, then `done` ends the restoring. An answer for a client or token that has been replaced is
 * dropped.
 */
export function useRestoreCheck(
  active: boolean,
  token: string,
  api: ApiClient,
  settle: (outcome: ProfileOutcome, token: string) => void,
  done: () => void,
): void {
  useEffect(() => {
    if (!active) return;
    const guard = lateAnswerGuard();
    api.getAccountProfile().then(
      (profile) => {
        if (guard.isLate()) return;
        settle({ profile }, token);
        done();
      },
      (failure: unknown) => {
        if (guard.isLate()) return;
        settle({ failure }, token);
        done();
      },
    );
    return guard.end;
  }, [active, api, token, settle, done]);
}
