import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { nonEmptyFailureText } from "../api";
import type { Unlisten } from "../api";
import { useLatest, useMountRound } from "../hooks";
import { progressFromPayload } from "./progress";
import type { AppUpdate, UpdateState } from "./types";
import { IDLE_FLOW, moveUpdateFlow } from "./updateFlow";
import { checkForUpdate, downloadUpdate, installUpdate, onDownloadProgress } from "./updateHost";

export const UPDATE_CHECK_INTERVAL_MS = 600_000;
/** A check that the host answers quickly still shows "checking" this long, so it never just flickers. */
export const MIN_CHECKING_MS = 450;

export const CHECK_FAILED_TEXT = "Не удалось проверить обновления";
export const DOWNLOAD_FAILED_TEXT = "Не удалось скачать обновление";
export const INSTALL_FAILED_TEXT = "Не удалось установить обновление";

// The host fails with plain texts, which mean nothing to a user: those show the step's fixed text.

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The self-update flow while `enabled` (a user is signed in): checks at once and every ten minutes,
 * downloads what it finds, and installs on the user's word. The phases and their moves are
 * `moveUpdateFlow`'s; this hook runs the host's steps and says which move each outcome makes.
 */
export function useAppUpdate(enabled: boolean): UpdateState {
  const [flow, move] = useReducer(moveUpdateFlow, IDLE_FLOW);
  // Host answers and the checking pause can come after the hook is gone (the window's page reloads, a
  // test ends): from then on they change nothing.
  const mountRound = useMountRound();

  // Only downloads are serialised; overlapping checks are allowed and the first to find something wins.
  const busyRef = useRef(false);
  // After a failed install the host no longer holds the package, so the held update cannot be installed
  // again: until a new download starts, "ready" stops blocking checks and the install fetches it anew.
  const installFailedRef = useRef(false);
  // The guards read the flow of the last redraw, not that of the render that made the operation: the
  // repeating timer is set up once per switch-on and must see the present phase.
  const latestFlow = useLatest(flow);

  const startDownload = useCallback(
    async (found: AppUpdate) => {
      if (busyRef.current) return;
      const mount = mountRound();
      busyRef.current = true;
      installFailedRef.current = false;
      move({ type: "downloadStarted", update: found });
      let release: Unlisten | null = null;
      try {
        release = await onDownloadProgress((payload) => {
          if (mount.isLate()) return;
          const progress = progressFromPayload(payload);
          if (progress !== null) move({ type: "progressed", progress });
        });
        await downloadUpdate();
        if (mount.isLate()) return;
        move({ type: "downloaded" });
      } catch (failure) {
        if (mount.isLate()) return;
        move({ type: "downloadFailed", error: nonEmptyFailureText(failure, DOWNLOAD_FAILED_TEXT) });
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
    const { phase: startPhase, update: heldUpdate } = latestFlow.current;
    if (startPhase === "downloading" || startPhase === "installing") return;
    const refetching = startPhase === "ready" && heldUpdate !== null;
    if (refetching && !installFailedRef.current) return;

    const mount = mountRound();
    move({ type: "checkStarted", refetching });
    const startedAt = Date.now();
    let found: AppUpdate | null;
    try {
      found = await checkForUpdate();
    } catch (failure) {
      if (mount.isLate()) return;
      move({ type: "checkFailed", error: nonEmptyFailureText(failure, CHECK_FAILED_TEXT) });
      return;
    }
    const elapsed = Date.now() - startedAt;
    if (elapsed < MIN_CHECKING_MS) await wait(MIN_CHECKING_MS - elapsed);
    if (mount.isLate()) return;

    if (found === null) {
      move({ type: "nothingFound" });
      return;
    }
    // Another check took this version into download meanwhile (that download cleared the failed-install
    // mark; while the mark stands, the held update is the one that could not be installed).
    if (startPhase === "ready" && !installFailedRef.current && latestFlow.current.update?.version === found.version)
      return;
    await startDownload(found);
  }, [enabled, startDownload, latestFlow, mountRound]);

  const runCheckRef = useLatest(runCheck);

  const install = useCallback(async () => {
    if (latestFlow.current.phase !== "ready") return;
    if (installFailedRef.current) {
      await runCheckRef.current();
      return;
    }
    const mount = mountRound();
    move({ type: "installStarted" });
    try {
      await installUpdate();
    } catch (failure) {
      if (mount.isLate()) return;
      installFailedRef.current = true;
      move({ type: "installFailed", error: nonEmptyFailureText(failure, INSTALL_FAILED_TEXT) });
    }
  }, [latestFlow, runCheckRef, mountRound]);

  // Switching off forgets the update. A running download is not cancelled (the host cannot); its outcome
  // lands when it ends.
  const [wasEnabled, setWasEnabled] = useState(enabled);
  if (wasEnabled !== enabled) {
    setWasEnabled(enabled);
    if (!enabled) move({ type: "switchedOff" });
  }

  useEffect(() => {
    if (!enabled) {
      installFailedRef.current = false;
      return;
    }
    // The first check starts with the switch-on, and its "checking" shows in the same pass.
    void runCheck();
    const timer = setInterval(() => void runCheck(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [enabled, runCheck]);

  const retry = useCallback(() => void runCheck(), [runCheck]);
  const dismissInstallPrompt = useCallback(() => move({ type: "promptDismissed" }), []);
  const openInstallPrompt = useCallback(() => move({ type: "promptOpened" }), []);

  return useMemo(
    () => ({ ...flow, dismissInstallPrompt, openInstallPrompt, install, retry, checkNow: retry }),
    [flow, dismissInstallPrompt, openInstallPrompt, install, retry],
  );
}
