import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useMountRound } from "../../hooks";
import type { ApiClient, Group, User, UserStatus } from "../../api";
import { initLocalDb, readStartupPage } from "../../localdb";
import type { StartupPage } from "../../localdb";
import { useSession } from "../../session";
import { useAppUpdate } from "../../update";
import type { UpdateState } from "../../update";
import { buildBreadcrumbs } from "./breadcrumbs";
import type { Screen } from "./breadcrumbs";
import type { Breadcrumb } from "../titlebar/Breadcrumbs";

export interface AppController {
  screen: Screen;
  token: string | null;
  user: User | null;
  api: ApiClient;
  /** Moves each time the backend comes back; the views whose load has not succeeded load again. */
  backendReturns: number;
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

/** The App root's screen choice on top of the session, and the effects that pick the start page. */
export function useAppController(): AppController {
  const session = useSession();
  const { token, user, restoring, signedIn, api } = session;
  const [selectedServer, setSelectedServer] = useState<Group | null>(null);
  const [autoSelectServer, setAutoSelectServer] = useState(false);

  // Called before the effects below, so the update flow's effect runs before them in every commit.
  const update = useAppUpdate(signedIn && !restoring);

  // Set once the user picks a screen after this sign-in: the stored start page is only a default, so an
  // answer that arrives after that choice must not take the user back.
  const screenChosen = useRef(false);

  const applyStartupPage = useCallback((page: StartupPage) => {
    if (screenChosen.current) return;
    setAutoSelectServer(page === "messenger");
    if (page === "home") setSelectedServer(null);
  }, []);

  // Local database, then the start page; neither step is cancelled, but a late answer yields to the user,
  // and one that comes after the App is gone is dropped.
  const mountRound = useMountRound();
  useEffect(() => {
    if (!signedIn || restoring) return;
    screenChosen.current = false;
    const mount = mountRound();
    const readStart = () => {
      readStartupPage().then(
        (page) => {
          if (!mount.isLate()) applyStartupPage(page);
        },
        () => undefined,
      );
    };
    initLocalDb().then(readStart, readStart);
  }, [signedIn, restoring, applyStartupPage, mountRound]);

  const { signOut } = session;
  const onLogout = useCallback(() => {
    screenChosen.current = true;
    signOut();
    setSelectedServer(null);
    setAutoSelectServer(false);
  }, [signOut]);

  const onGoHome = useCallback(() => {
    screenChosen.current = true;
    setSelectedServer(null);
    setAutoSelectServer(false);
  }, []);

  const onSelectServer = useCallback((group: Group) => {
    screenChosen.current = true;
    setSelectedServer(group);
  }, []);

  const { phase, openInstallPrompt, retry, checkNow } = update;
  const onUpdateIndicatorClick = useCallback(() => {
    if (phase === "ready") openInstallPrompt();
    else if (phase === "error") retry();
    else if (phase === "idle") checkNow();
  }, [phase, openInstallPrompt, retry, checkNow]);

  const screen: Screen = restoring ? "restoring" : !signedIn ? "signed-out" : selectedServer ? "server" : "home";
  const breadcrumbs = useMemo(
    // onGoHome writes a ref, but only when a crumb is clicked; building the crumbs only stores it.
    // eslint-disable-next-line react-hooks/refs
    () => buildBreadcrumbs(screen, selectedServer, onGoHome),
    [screen, selectedServer, onGoHome],
  );

  return {
    screen,
    token,
    user,
    api,
    backendReturns: session.backendReturns,
    selectedServer,
    autoSelectServer,
    breadcrumbs,
    update,
    onAuthenticated: session.signIn,
    onUserUpdate: session.updateUser,
    onStatusChange: session.changeStatus,
    onLogout,
    onSelectServer,
    onGoHome,
    onUpdateIndicatorClick,
  };
}
