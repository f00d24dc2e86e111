import { useMemo } from "react";
import type { UpdateState } from "./updateTypes";

const nothing = () => undefined;

/**
 * Stand-in for the update flow: it stays in its resting state (idle, no update, no prompt) and never
 * asks the host, whether enabled or not.
 */
export function useAppUpdate(enabled: boolean): UpdateState {
  return useMemo(
    () => ({
      phase: "idle",
      update: null,
      progress: 0,
      error: null,
      showInstallPrompt: false,
      dismissInstallPrompt: nothing,
      openInstallPrompt: nothing,
      install: async () => undefined,
      retry: nothing,
      checkNow: nothing,
    }),
    // The resting state is the same either way; the flag is kept for the real flow's signature.
    [enabled],
  );
}
