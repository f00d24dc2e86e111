// Stand-in until the self-update flow lands (web/update): the shapes the shell relies on.

export type UpdatePhase = "idle" | "checking" | "downloading" | "ready" | "installing" | "error";

export interface AppUpdate {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

export interface UpdateState {
  phase: UpdatePhase;
  update: AppUpdate | null;
  progress: number;
  error: string | null;
  showInstallPrompt: boolean;
  dismissInstallPrompt: () => void;
  openInstallPrompt: () => void;
  install: () => Promise<void>;
  retry: () => void;
  checkNow: () => void;
}
