import { useEffect } from "react";
import { isAccountProfile, lateAnswerGuard } from "../api";
import type { AccountProfile, ApiClient } from "../api";

/**
 * While `active`, fetches the signed-in user's profile once per client and user: a profile goes to
 * `apply`, a failure to `failed`. Answers for a replaced client or user are dropped.
 */
export function useProfileRefresh(
  active: boolean,
  api: ApiClient,
  userId: number | undefined,
  apply: (profile: AccountProfile) => void,
  failed: (failure: unknown) => void,
): void {
  useEffect(() => {
    if (!active) return;
    const guard = lateAnswerGuard();
    api.getAccountProfile().then(
      (profile) => {
        if (!guard.isLate() && isAccountProfile(profile)) apply(profile);
      },
      (failure: unknown) => {
        if (!guard.isLate()) failed(failure);
      },
    );
    return guard.end;
  }, [active, api, userId, apply, failed]);
}
