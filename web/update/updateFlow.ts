import type { AppUpdate, UpdatePhase } from "./types";

/** What the update flow shows: its phase and what goes with it. */
export interface UpdateFlow {
  phase: UpdatePhase;
  update: AppUpdate | null;
  progress: number;
  error: string | null;
  showInstallPrompt: boolean;
}

/** The events that move the flow; the hook decides when each may happen. */
export type UpdateMove =
  | { type: "switchedOff" }
  /** `refetching`: the held update could not be installed and is fetched again. */
  | { type: "checkStarted"; refetching: boolean }
  | { type: "checkFailed"; error: string }
  | { type: "nothingFound" }
  | { type: "downloadStarted"; update: AppUpdate }
  | { type: "progressed"; progress: number }
  | { type: "downloaded" }
  | { type: "downloadFailed"; error: string }
  | { type: "installStarted" }
  | { type: "installFailed"; error: string }
  | { type: "promptOpened" }
  | { type: "promptDismissed" };

export const IDLE_FLOW: UpdateFlow = {
  phase: "idle",
  update: null,
  progress: 0,
  error: null,
  showInstallPrompt: false,
};

export function moveUpdateFlow(flow: UpdateFlow, move: UpdateMove): UpdateFlow {
  switch (move.type) {
    case "switchedOff":
      return IDLE_FLOW;
    case "checkStarted":
      // The prompt of the failed install comes back by itself once the update is downloaded again.
      return {
        ...flow,
        phase: "checking",
        error: null,
        showInstallPrompt: move.refetching ? false : flow.showInstallPrompt,
      };
    case "checkFailed":
    case "downloadFailed":
      return { ...flow, phase: "error", error: move.error };
    case "nothingFound":
      return { ...flow, phase: "idle", update: null, showInstallPrompt: false };
    case "downloadStarted":
      return { ...flow, phase: "downloading", progress: 0, error: null, update: move.update };
    case "progressed":
      return { ...flow, progress: move.progress };
    case "downloaded":
      return { ...flow, phase: "ready", progress: 100, showInstallPrompt: true };
    case "installStarted":
      return { ...flow, phase: "installing", error: null };
    case "installFailed":
      return { ...flow, phase: "ready", error: move.error, showInstallPrompt: true };
    case "promptOpened":
      return flow.phase === "ready" ? { ...flow, showInstallPrompt: true } : flow;
    case "promptDismissed":
      return { ...flow, showInstallPrompt: false };
  }
}
