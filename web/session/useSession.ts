import { useCallback, useEffect, useRef, useState } from "react";
import { createApiClient, isAccountProfile, isSessionRejection, isUserReply, lateAnswerGuard } from "../api";
import type { ApiClient, User, UserStatus } from "../api";
import { useLatest } from "../hooks";
import { clearSession, getStoredToken, loadStoredUser, persistUser } from "./sessionStore";
import { mergeProfile, sameUser } from "./user";
import { userFromToken } from "./userFromToken";

export interface Session {
  token: string | null;
  user: User | null;
  /** True from a start with a stored token until its validation has answered. */
  restoring: boolean;
  /** A non-empty token is held. */
  signedIn: boolean;
  /** The backend client of the held token; a new one after every change of token. */
  api: ApiClient;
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

/** Pause before the next "who am I" of an unconfirmed session: 5 s, doubling up to two minutes. */
export function sessionRetryDelayMs(attempt: number): number {
  return Math.min(5_000 * 2 ** Math.max(0, attempt), 120_000);
}

type ProfileOutcome = { profile: unknown } | { failure: unknown };

/**
 * The signed-in session from start to sign-out: the stored one restored and checked with the backend,
 * the user filled from the token until the profile arrives, the profile refreshed per client and user,
 * and the status change. The order of the effects below matters.
 */
export function useSession(): Session {
  const [token, setToken] = useState<string | null>(() => getStoredToken());
  const [user, setUser] = useState<User | null>(() => loadStoredUser());
  // The first render's token is the stored one: a stored token starts the validation.
  const [restoringStored, setRestoring] = useState(() => isToken(token));
  const signedIn = isToken(token);
  // Without a token there is nothing to restore (a later sign-in starts a session that needs no check).
  const restoring = restoringStored && signedIn;
  // A restored session the backend could not confirm (no answer, a server error): it stays, and is
  // asked about again until the backend answers either way.
  const [unconfirmed, setUnconfirmed] = useState(false);
  const unconfirmedRef = useLatest(unconfirmed);

  // Replies are applied to the user current when they arrive, not to the one of the render that asked.
  const userRef = useLatest(user);

  // A new client per token is what makes every data-loading view load again after sign-in or sign-out.
  // Answers asked for under one client are late once it has been replaced: they belong to a session
  // that is gone (sign-out, or another sign-in).
  const [client, setClient] = useState(() => ({ token, api: createApiClient() }));
  if (client.token !== token) setClient({ token, api: createApiClient() });
  const { api } = client;
  const clientGuard = useRef(lateAnswerGuard());
  useEffect(() => {
    const guard = lateAnswerGuard();
    clientGuard.current = guard;
    return guard.end;
  }, [api]);

  const holdUser = useCallback(
    (next: User | null) => {
      userRef.current = next;
      setUser(next);
    },
    [userRef],
  );

  const updateUser = useCallback(
    (next: User) => {
      holdUser(next);
      persistUser(next);
    },
    [holdUser],
  );

  const endSession = useCallback(() => {
    clearSession();
    setToken(null);
    holdUser(null);
    setUnconfirmed(false);
  }, [holdUser]);

  /** Applies an answer to "who am I" for a restored session: confirmed, refused, or still unknown. */
  const settleSession = useCallback(
    (outcome: ProfileOutcome, sessionToken: string) => {
      if ("failure" in outcome) {
        // Only the backend's own refusal of the token ends the session: an unreachable backend must not
        // delete a remembered sign-in (and with it the way to the offline message cache).
        if (isSessionRejection(outcome.failure)) endSession();
        else setUnconfirmed(true);
        return;
      }
      if (!isAccountProfile(outcome.profile)) {
        setUnconfirmed(true);
        return;
      }
      const base = userRef.current ?? userFromToken(sessionToken);
      if (base) updateUser(mergeProfile(base, outcome.profile));
      setUnconfirmed(false);
    },
    [endSession, updateUser, userRef],
  );

  // 1. Validation of a restored session.
  useEffect(() => {
    if (!restoring || !isToken(token)) return;
    const guard = lateAnswerGuard();
    api.getAccountProfile().then(
      (profile) => {
        if (guard.isLate()) return;
        settleSession({ profile }, token);
        setRestoring(false);
      },
      (failure: unknown) => {
        if (guard.isLate()) return;
        settleSession({ failure }, token);
        setRestoring(false);
      },
    );
    return guard.end;
  }, [restoring, api, token, settleSession]);

  // 2. User from the token, also while the validation is still out: shown at once, stored once shown.
  const [tokenUser, setTokenUser] = useState<User | null>(null);
  if (isToken(token) && !user) {
    const fromToken = userFromToken(token);
    if (fromToken) {
      setUser(fromToken);
      setTokenUser(fromToken);
    }
  }
  useEffect(() => {
    if (tokenUser) persistUser(tokenUser);
  }, [tokenUser]);

  // 3. Profile refresh.
  const userId = user?.id;
  const hasUser = user !== null;
  useEffect(() => {
    if (!signedIn || !hasUser || restoring) return;
    const guard = lateAnswerGuard();
    api.getAccountProfile().then(
      (profile) => {
        const current = userRef.current;
        if (guard.isLate() || !current || !isAccountProfile(profile)) return;
        setUnconfirmed(false);
        const merged = mergeProfile(current, profile);
        if (!sameUser(current, merged)) updateUser(merged);
      },
      (failure: unknown) => {
        // A confirmed session ignores a failed refresh; an unconfirmed one takes a refusal as the answer.
        if (!guard.isLate() && unconfirmedRef.current && isSessionRejection(failure)) endSession();
      },
    );
    return guard.end;
  }, [signedIn, hasUser, restoring, api, userId, updateUser, endSession, userRef, unconfirmedRef]);

  // 4. An unconfirmed session asks again: after a pause that grows, and at once when the network returns.
  useEffect(() => {
    if (!signedIn || restoring || !unconfirmed || !isToken(token)) return;
    let live = true;
    let attempt = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let asking = false;
    const ask = () => {
      if (!live || asking) return;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      asking = true;
      const settle = (outcome: ProfileOutcome) => {
        asking = false;
        if (!live) return;
        settleSession(outcome, token);
        schedule();
      };
      api.getAccountProfile().then(
        (profile) => settle({ profile }),
        (failure: unknown) => settle({ failure }),
      );
    };
    // Settling the session ends this effect, so the next attempt is only planned while it stays open.
    const schedule = () => {
      if (!live || timer !== null) return;
      timer = setTimeout(ask, sessionRetryDelayMs(attempt++));
    };
    schedule();
    window.addEventListener("online", ask);
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener("online", ask);
    };
  }, [signedIn, restoring, unconfirmed, token, api, settleSession]);

  const signIn = useCallback(
    (nextToken: string, nextUser: User) => {
      setToken(nextToken);
      holdUser(nextUser);
      setRestoring(false);
      setUnconfirmed(false);
    },
    [holdUser],
  );

  const changeStatus = useCallback(
    (status: UserStatus) => {
      const previous = userRef.current;
      if (!previous || previous.status === status) return;
      updateUser({ ...previous, status });
      const guard = clientGuard.current;
      api.updateAccountProfile({ status }).then(
        (reply) => {
          if (guard.isLate()) return;
          updateUser(isUserReply(reply) ? reply : previous);
        },
        () => {
          if (!guard.isLate()) updateUser(previous);
        },
      );
    },
    [api, updateUser, userRef],
  );

  const signOut = endSession;

  return { token, user, restoring, signedIn, api, signIn, updateUser, changeStatus, signOut };
}
