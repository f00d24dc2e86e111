import { useCallback } from "react";
import type { ActionDispatch, RefObject } from "react";
import { CALL_TIME_LIMIT_MS, isAccountProfile, isSessionRejection } from "../api";
import type { ApiClient, User } from "../api";
import { useLatest } from "../hooks";
import type { SessionCheck, SessionCheckMove } from "./sessionCheck";
import { mergeProfile, sameUser } from "./user";
import { userFromToken } from "./userFromToken";
import { useProfileAnswer } from "./useProfileAnswer";
import { useSessionRetry } from "./useSessionRetry";
import type { ProfileOutcome } from "./useSessionRetry";

/**
 * How long the start waits for the backend's word on a stored session: the client's limit for a small
 * call. A backend that takes the connection and never answers would otherwise hold the window on its
 * loading screen; past this, the start goes on as when the backend cannot be reached: the kept session,
 * its user, and the check asked again later.
 */
export const SESSION_CHECK_LIMIT_MS = CALL_TIME_LIMIT_MS;

export interface SessionCheckInput {
  check: SessionCheck;
  /** A non-empty token is held. */
  signedIn: boolean;
  moveCheck: ActionDispatch<[SessionCheckMove]>;
  token: string | null;
  api: ApiClient;
  user: User | null;
  userRef: RefObject<User | null>;
  updateUser: (user: User) => void;
  /** Forgets the session: the backend has refused its token. */
  endSession: () => void;
}

/**
 * The backend's word on the held session and its profile: the stored session validated at start, the
 * profile refreshed per client and user, and an unconfirmed session asked about again. Each answer
 * moves the check (`moveSessionCheck`); a profile in it also fills the user. The order of the hooks
 * below is the order of their effects.
 */
export function useSessionCheck(input: SessionCheckInput): { restoring: boolean } {
  const { check, signedIn, moveCheck, token, api, user, userRef, updateUser, endSession } = input;
  // Without a token there is nothing to restore.
  const restoring = check === "restoring" && signedIn;
  const unconfirmed = check === "unconfirmed";
  const unconfirmedRef = useLatest(unconfirmed);

  /** Applies an answer to "who am I" for a restored session: confirmed, refused, or still unknown. */
  const settleSession = useCallback(
    (outcome: ProfileOutcome, sessionToken: string) => {
      if ("failure" in outcome) {
        // Only the backend's own refusal of the token ends the session: an unreachable backend must not
        // delete a remembered sign-in (and with it the way to the offline message cache).
        if (isSessionRejection(outcome.failure)) endSession();
        else moveCheck({ type: "noAnswer" });
        return;
      }
      if (!isAccountProfile(outcome.profile)) {
        moveCheck({ type: "noAnswer" });
        return;
      }
      const base = userRef.current ?? userFromToken(sessionToken);
      if (base) updateUser(mergeProfile(base, outcome.profile));
      moveCheck({ type: "profileAnswered" });
    },
    [endSession, moveCheck, updateUser, userRef],
  );

  // Validation of a restored session.
  const restoredAs = useCallback((profile: unknown) => settleSession({ profile }, token ?? ""), [settleSession, token]);
  const restoreFailed = useCallback(
    (failure: unknown) => settleSession({ failure }, token ?? ""),
    [settleSession, token],
  );
  useProfileAnswer(restoring, api, token, restoredAs, restoreFailed);

  // Profile refresh.
  const refreshed = useCallback(
    (profile: unknown) => {
      const current = userRef.current;
      if (!current || !isAccountProfile(profile)) return;
      moveCheck({ type: "profileAnswered" });
      const merged = mergeProfile(current, profile);
      if (!sameUser(current, merged)) updateUser(merged);
    },
    [moveCheck, updateUser, userRef],
  );
  // A confirmed session ignores a failed refresh; an unconfirmed one takes a refusal as the answer.
  const refreshFailed = useCallback(
    (failure: unknown) => {
      if (unconfirmedRef.current && isSessionRejection(failure)) endSession();
    },
    [endSession, unconfirmedRef],
  );
  useProfileAnswer(signedIn && user !== null && !restoring, api, user?.id, refreshed, refreshFailed);

  // An unconfirmed session asks again: after a pause that grows, and at once when the network returns.
  useSessionRetry(signedIn && !restoring && unconfirmed, token ?? "", api, settleSession);

  return { restoring };
}
