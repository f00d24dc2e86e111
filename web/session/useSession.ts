import { useCallback, useReducer, useState } from "react";
import type { ApiClient, User, UserStatus } from "../api";
import { firstSessionCheck, moveSessionCheck } from "./sessionCheck";
import { clearSession, getStoredToken } from "./sessionStore";
import { useBackendReturns } from "./useBackendReturns";
import { useHeldUser } from "./useHeldUser";
import { useSessionCheck } from "./useSessionCheck";
import { useSessionClient } from "./useSessionClient";
import { useStatusChange } from "./useStatusChange";

export interface Session {
  token: string | null;
  user: User | null;
  /** True from a start with a stored token until its validation has answered. */
  restoring: boolean;
  /** A non-empty token is held. */
  signedIn: boolean;
  /** The backend client of the held token; a new one after every change of token. */
  api: ApiClient;
  /**
   * Moves each time the backend comes back (`useBackendReturns`): a view whose per-client load has not
   * succeeded loads again.
   */
  backendReturns: number;
  /** Takes over a session that sign-in or registration has already stored. */
  signIn: (token: string, user: User) => void;
  /** Holds and stores a changed user. */
  updateUser: (user: User) => void;
  /** Shows the new status at once and puts the previous one back when the backend refuses it. */
  changeStatus: (status: UserStatus) => void;
  /** Forgets the session; nothing is sent to the backend and the remember-me choice stays. */
  signOut: () => void;
}

const isToken = (token: string | null): token is string => typeof token === "string" && token !== "";

export { sessionRetryDelayMs } from "./useSessionRetry";
export { SESSION_CHECK_LIMIT_MS } from "./useSessionCheck";

/**
 * The signed-in session from start to sign-out: the token and its backend client, the user it holds, the
 * backend's word on both (`useSessionCheck`), and the status change.
 */
export function useSession(): Session {
  const [token, setToken] = useState<string | null>(() => getStoredToken());
  const signedIn = isToken(token);
  const { user, userRef, holdUser, updateUser } = useHeldUser(token);
  const [check, moveCheck] = useReducer(moveSessionCheck, token, firstSessionCheck);
  const { api, clientRound } = useSessionClient(token);

  const endSession = useCallback(() => {
    clearSession();
    setToken(null);
    holdUser(null);
    moveCheck({ type: "signedOut" });
  }, [holdUser]);

  const { restoring } = useSessionCheck({
    check,
    signedIn,
    moveCheck,
    token,
    api,
    user,
    userRef,
    updateUser,
    endSession,
  });

  const signIn = useCallback(
    (nextToken: string, nextUser: User) => {
      setToken(nextToken);
      holdUser(nextUser);
      moveCheck({ type: "signedIn" });
    },
    [holdUser],
  );

  const changeStatus = useStatusChange(api, clientRound, userRef, updateUser);
  const backendReturns = useBackendReturns(check);

  return {
    token,
    user,
    restoring,
    signedIn,
    api,
    backendReturns,
    signIn,
    updateUser,
    changeStatus,
    signOut: endSession,
  };
}
