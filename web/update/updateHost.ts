// The host's update commands, one wrapper each. Host failures come back as the host's plain error text.
import { invoke, listen } from "../api";
import type { Unlisten } from "../api";
import type { AppUpdate } from "./types";

export const DOWNLOAD_PROGRESS_EVENT = "app-update-download-progress";

/** Whether the host has an updater at all; outside the desktop window the call fails, which reads as no. */
export async function isUpdaterConfigured(): Promise<boolean> {
  try {
    return (await invoke<unknown>("updater_configured")) === true;
  } catch {
    return false;
  }
}

/** The newer version the update server offers, or null; null without asking when there is no updater. */
export async function checkForUpdate(): Promise<AppUpdate | null> {
  if (!(await isUpdaterConfigured())) return null;
  return (await invoke<AppUpdate | null>("check_for_update")) ?? null;
}

/** Downloads and verifies the update the last check found; the host keeps the package. */
export async function downloadUpdate(): Promise<void> {
  await invoke("download_pending_update");
}

/** Hands the downloaded package to the installer. On success the program ends, so this never settles. */
export async function installUpdate(): Promise<void> {
  await invoke("install_pending_update");
}

/**
 * Follows the download's progress events, whichever window they are sent to. Resolves with the release
 * once the host has registered the subscription.
 */
export function onDownloadProgress(handler: (payload: unknown) => void): Promise<Unlisten> {
  return listen<unknown>(DOWNLOAD_PROGRESS_EVENT, (event) => handler(event.payload), { kind: "Any" });
}
