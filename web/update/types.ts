/** Where the update flow stands. */
export type UpdatePhase = "idle" | "checking" | "downloading" | "ready" | "installing" | "error";

/** A newer version, as the host's check answers it. */
export interface AppUpdate {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

/** One progress event of a running download, as the host sends it. */
export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  percent: number | null;
}

export interface UpdateState {
  phase: UpdatePhase;
  /** The update being downloaded, downloaded or installed. */
  update: AppUpdate | null;
  /** Download percentage, a whole number from 0 to 100. */
  progress: number;
  /** Text of the last failure; only the install prompt shows it. */
  error: string | null;
  showInstallPrompt: boolean;
  dismissInstallPrompt: () => void;
  openInstallPrompt: () => void;
  install: () => Promise<void>;
  retry: () => void;
  checkNow: () => void;
}
