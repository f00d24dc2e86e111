import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createApiClient, isSessionRejection } from "../../api";
import type { ApiClient, Group } from "../../api";
import { initLocalDb, readStartupPage } from "../../localdb";
import type { StartupPage } from "../../localdb";
import { clearSession, getStoredToken, loadStoredUser, mergeProfile, persistUser, sameUser } from "../../session";
import type { User, UserStatus } from "../../session";
import { useAppUpdate } from "../standins";
import type { UpdateState } from "../standins";
import { buildBreadcrumbs } from "./breadcrumbs";
import type { Screen } from "./breadcrumbs";
import { isAccountProfile, isUserReply } from "./replyShapes";
import { userFromToken } from "./userFromToken";
import type { Breadcrumb } from "../titlebar/Breadcrumbs";

export interface AppController {
  screen: Screen;
  token: string | null;
  user: User | null;
  api: ApiClient;
  selectedServer: Group | null;
  autoSelectServer: boolean;
  breadcrumbs: Breadcrumb[];
  update: UpdateState;
  onAuthenticated: (token: string, user: User) => void;
  onUserUpdate: (user: User) => void;
  onStatusChange: (status: UserStatus) => void;
  onLogout: () => void;
  onSelectServer: (group: Group) => void;
  onGoHome: () => void;
  onUpdateIndicatorClick: () => void;
}

/** Pause before the next "who am I" of an unconfirmed session: 5 s, doubling up to two minutes. */
export function sessionRetryDelayMs(attempt: number): number {
  return Math.min(5_000 * 2 ** Math.max(0, attempt), 120_000);
}

const isToken = (token: string | null): token is string => typeof token === "string" && token !== "";

/** The App root's session, screen choice and their effects; the order of the effects below matters. */
export function useAppController(): AppController {
  const [token, setToken] = useState<string | null>(() => getStoredToken());
  const [user, setUser] = useState<User | null>(() => loadStoredUser());
  // The first render's token is the stored one: a stored token starts the validation.
  const [restoring, setRestoring] = useState(() => isToken(token));
  const [selectedServer, setSelectedServer] = useState<Group | null>(null);
  const [autoSelectServer, setAutoSelectServer] = useState(false);
  // A restored session the backend could not confirm (no answer, a server error): it stays, and is
  // asked about again until the backend answers either way.
  const [unconfirmed, setUnconfirmed] = useState(false);
  const unconfirmedRef = useRef(unconfirmed);
  unconfirmedRef.current = unconfirmed;
  const signedIn = isToken(token);

  // Replies are applied to the user current when they arrive, not to the one of the render that asked.
  const userRef = useRef(user);
  userRef.current = user;

  // A new client per token is what makes every data-loading view load again after sign-in or sign-out.
  const api = useMemo(() => createApiClient(), [token]);
  const apiRef = useRef(api);
  apiRef.current = api;

  // Runs its effect before any of the App's own.
  const update = useAppUpdate(signedIn && !restoring);

  const holdUser = useCallback((next: User | null) => {
    userRef.current = next;
    setUser(next);
  }, []);

  const setAndStoreUser = useCallback(
    (next: User) => {
      holdUser(next);
      persistUser(next);
    },
    [holdUser],
  );

  const applyStartupPage = useCallback((page: StartupPage) => {
    setAutoSelectServer(page === "messenger");
    if (page === "home") setSelectedServer(null);
  }, []);

  const endSession = useCallback(() => {
    clearSession();
    setToken(null);
    holdUser(null);
    setUnconfirmed(false);
  }, [holdUser]);

  /** Applies an answer to "who am I" for a restored session: confirmed, refused, or still unknown. */
  const settleSession = useCallback(
    (outcome: { profile: unknown } | { failure: unknown }, sessionToken: string) => {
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
      if (base) setAndStoreUser(mergeProfile(base, outcome.profile));
      setUnconfirmed(false);
    },
    [endSession, setAndStoreUser],
  );

  // 1. Validation of a restored session.
  useEffect(() => {
    if (!restoring || !isToken(token)) {
      if (!isToken(token)) setRestoring(false);
      return;
    }
    let live = true;
    api.getAccountProfile().then(
      (profile) => {
        if (!live) return;
        settleSession({ profile }, token);
        setRestoring(false);
      },
      (failure: unknown) => {
        if (!live) return;
        settleSession({ failure }, token);
        setRestoring(false);
      },
    );
    return () => {
      live = false;
    };
  }, [restoring, api, token, settleSession]);

  // 2. User from the token, also while the validation is still out.
  useEffect(() => {
    if (!isToken(token) || user) return;
    const fromToken = userFromToken(token);
    if (fromToken) setAndStoreUser(fromToken);
  }, [token, user, setAndStoreUser]);

  // 3. Local database, then the start page; neither step is cancelled.
  useEffect(() => {
    if (!signedIn || restoring) return;
    const readStart = () => {
      readStartupPage().then(applyStartupPage, () => undefined);
    };
    initLocalDb().then(readStart, readStart);
  }, [signedIn, restoring, applyStartupPage]);

  // 4. Profile refresh.
  const userId = user?.id;
  const hasUser = user !== null;
  useEffect(() => {
    if (!signedIn || !hasUser || restoring) return;
    let live = true;
    api.getAccountProfile().then(
      (profile) => {
        const current = userRef.current;
        if (!live || !current || !isAccountProfile(profile)) return;
        setUnconfirmed(false);
        const merged = mergeProfile(current, profile);
        if (!sameUser(current, merged)) setAndStoreUser(merged);
      },
      (failure: unknown) => {
        // A confirmed session ignores a failed refresh; an unconfirmed one takes a refusal as the answer.
        if (live && unconfirmedRef.current && isSessionRejection(failure)) endSession();
      },
    );
    return () => {
      live = false;
    };
  }, [signedIn, hasUser, restoring, api, userId, setAndStoreUser, endSession]);

  // 5. An unconfirmed session asks again: after a pause that grows, and at once when the network returns.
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
      const settle = (outcome: { profile: unknown } | { failure: unknown }) => {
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

  const onAuthenticated = useCallback(
    (nextToken: string, nextUser: User) => {
      setToken(nextToken);
      holdUser(nextUser);
      setRestoring(false);
      setUnconfirmed(false);
    },
    [holdUser],
  );

  const onStatusChange = useCallback(
    (status: UserStatus) => {
      const previous = userRef.current;
      if (!previous || previous.status === status) return;
      setAndStoreUser({ ...previous, status });
      const askedWith = api;
      // A reply that lands after sign-out (or another sign-in) belongs to a session that is gone.
      const stillCurrent = () => apiRef.current === askedWith;
      api.updateAccountProfile({ status }).then(
        (reply) => {
          if (!stillCurrent()) return;
          setAndStoreUser(isUserReply(reply) ? reply : previous);
        },
        () => {
          if (stillCurrent()) setAndStoreUser(previous);
        },
      );
    },
    [api, setAndStoreUser],
  );

  const onLogout = useCallback(() => {
    endSession();
    setSelectedServer(null);
    setAutoSelectServer(false);
  }, [endSession]);

  const onGoHome = useCallback(() => {
    setSelectedServer(null);
    setAutoSelectServer(false);
  }, []);

  const onSelectServer = useCallback((group: Group) => setSelectedServer(group), []);

  const { phase, openInstallPrompt, retry, checkNow } = update;
  const onUpdateIndicatorClick = useCallback(() => {
    if (phase === "ready") openInstallPrompt();
    else if (phase === "error") retry();
    else if (phase === "idle") checkNow();
  }, [phase, openInstallPrompt, retry, checkNow]);

  const screen: Screen = restoring ? "restoring" : !signedIn ? "signed-out" : selectedServer ? "server" : "home";
  const breadcrumbs = useMemo(
    () => buildBreadcrumbs(screen, selectedServer, onGoHome),
    [screen, selectedServer, onGoHome],
  );

  return {
    screen,
    token,
    user,
    api,
    selectedServer,
    autoSelectServer,
    breadcrumbs,
    update,
    onAuthenticated,
    onUserUpdate: setAndStoreUser,
    onStatusChange,
    onLogout,
    onSelectServer,
    onGoHome,
    onUpdateIndicatorClick,
  };
}
