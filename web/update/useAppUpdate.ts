import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useMountRound } from "../api";
import type { Unlisten } from "../api";
import { useLatest } from "../hooks";
import { progressFromPayload } from "./progress";
import type { AppUpdate, UpdatePhase, UpdateState } from "./types";
import { checkForUpdate, downloadUpdate, installUpdate, onDownloadProgress } from "./updateHost";

export const UPDATE_CHECK_INTERVAL_MS = 600_000;
/** A check that the host answers quickly still shows "checking" this long, so it never just flickers. */
export const MIN_CHECKING_MS = 450;

export const CHECK_FAILED_TEXT = "Не удалось проверить обновления";
export const DOWNLOAD_FAILED_TEXT = "Не удалось скачать обновление";
export const INSTALL_FAILED_TEXT = "Не удалось установить обновление";

// The host fails with plain texts, which mean nothing to a user; only the page's own errors say something.
function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The self-update flow while `enabled` (a user is signed in): checks at once and every ten minutes,
 * downloads what it finds, and installs on the user's word.
 */
export function useAppUpdate(enabled: boolean): UpdateState {
  const [phase, setPhase] = useState<UpdatePhase>("idle");
  const [update, setUpdate] = useState<AppUpdate | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [showInstallPrompt, setShowInstallPrompt] = useState(false);
  // Host answers and the checking pause can come after the hook is gone (the window's page reloads, a
  // test ends): from then on they change nothing.
  const mountRound = useMountRound();

  // Only downloads are serialised; overlapping checks are allowed and the first to find something wins.
  const busyRef = useRef(false);
  // After a failed install the host no longer holds the package, so the held update cannot be installed
  // again: until a new download starts, "ready" stops blocking checks and the install fetches it anew.
  const installFailedRef = useRef(false);
  // The guards read the phase and update of the last redraw, not those of the render that made the
  // operation: the repeating timer is set up once per switch-on and must see the present phase.
  const latestPhase = useLatest(phase);
  const latestUpdate = useLatest(update);

  const startDownload = useCallback(
    async (found: AppUpdate) => {
      if (busyRef.current) return;
      const mount = mountRound();
      busyRef.current = true;
      installFailedRef.current = false;
      setPhase("downloading");
      setProgress(0);
      setError(null);
      setUpdate(found);
      let release: Unlisten | null = null;
      try {
        release = await onDownloadProgress((payload) => {
          if (mount.isLate()) return;
          const next = progressFromPayload(payload);
          if (next !== null) setProgress(next);
        });
        await downloadUpdate();
        if (mount.isLate()) return;
        setProgress(100);
        setPhase("ready");
        setShowInstallPrompt(true);
      } catch (failure) {
        if (mount.isLate()) return;
        setPhase("error");
        setError(failureText(failure, DOWNLOAD_FAILED_TEXT));
      } finally {
        // Not waited for: the page callback is dropped at once, and a refused release changes nothing here.
        if (release) release().catch(() => undefined);
        busyRef.current = false;
      }
    },
    [mountRound],
  );

  const runCheck = useCallback(async () => {
    if (!enabled || busyRef.current) return;
    const startPhase = latestPhase.current;
    if (startPhase === "downloading" || startPhase === "installing") return;
    const refetching = startPhase === "ready" && latestUpdate.current !== null;
    if (refetching && !installFailedRef.current) return;

    const mount = mountRound();
    setPhase("checking");
    setError(null);
    // The prompt of the failed install comes back by itself once the update is downloaded again.
    if (refetching) setShowInstallPrompt(false);
    const startedAt = Date.now();
    let found: AppUpdate | null;
    try {
      found = await checkForUpdate();
    } catch (failure) {
      if (mount.isLate()) return;
      setPhase("error");
      setError(failureText(failure, CHECK_FAILED_TEXT));
      return;
    }
    const elapsed = Date.now() - startedAt;
    if (elapsed < MIN_CHECKING_MS) await wait(MIN_CHECKING_MS - elapsed);
    if (mount.isLate()) return;

    if (found === null) {
      setPhase("idle");
      setUpdate(null);
      setShowInstallPrompt(false);
      return;
    }
    // Another check took this version into download meanwhile (that download cleared the failed-install
    // mark; while the mark stands, the held update is the one that could not be installed).
    if (startPhase === "ready" && !installFailedRef.current && latestUpdate.current?.version === found.version) return;
    await startDownload(found);
  }, [enabled, startDownload, latestPhase, latestUpdate, mountRound]);

  const runCheckRef = useLatest(runCheck);

  const install = useCallback(async () => {
    if (latestPhase.current !== "ready") return;
    if (installFailedRef.current) {
      await runCheckRef.current();
      return;
    }
    const mount = mountRound();
    setPhase("installing");
    setError(null);
    try {
      await installUpdate();
    } catch (failure) {
      if (mount.isLate()) return;
      installFailedRef.current = true;
      setPhase("ready");
      setError(failureText(failure, INSTALL_FAILED_TEXT));
      setShowInstallPrompt(true);
    }
  }, [latestPhase, runCheckRef, mountRound]);

  // Switching off forgets the update. A running download is not cancelled (the host cannot); its outcome
  // lands when it ends.
  const [wasEnabled, setWasEnabled] = useState(enabled);
  if (wasEnabled !== enabled) {
    setWasEnabled(enabled);
    if (!enabled) {
      setPhase("idle");
      setUpdate(null);
      setProgress(0);
      setError(null);
      setShowInstallPrompt(false);
    }
  }

  useEffect(() => {
    if (!enabled) {
      installFailedRef.current = false;
      return;
    }
    // The first check starts with the switch-on, and its "checking" shows in the same pass.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void runCheck();
    const timer = setInterval(() => void runCheck(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [enabled, runCheck]);

  const retry = useCallback(() => void runCheck(), [runCheck]);
  const dismissInstallPrompt = useCallback(() => setShowInstallPrompt(false), []);
  const openInstallPrompt = useCallback(() => {
    if (latestPhase.current === "ready") setShowInstallPrompt(true);
  }, [latestPhase]);

  return useMemo(
    () => ({
      phase,
      update,
      progress,
      error,
      showInstallPrompt,
      dismissInstallPrompt,
      openInstallPrompt,
      install,
      retry,
      checkNow: retry,
    }),
    [phase, update, progress, error, showInstallPrompt, dismissInstallPrompt, openInstallPrompt, install, retry],
  );
}
