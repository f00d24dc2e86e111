// The page side of the desktop host's command bridge. The host installs these globals only into its
// own top-level pages; everywhere else (an ordinary browser) they are absent.

/** Arguments of a host command: a JSON object of named arguments. */
export type CommandArgs = Record<string, unknown>;

interface HostBridge {
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TARVO_DESKTOP__?: boolean;
    __TARVO__?: HostBridge;
  }
}

/** The label of the program's only window; window commands and the resize subscription name it. */
export const MAIN_WINDOW_LABEL = "main";

/** Attribute that marks an element as the window's drag region (value "true"). */
export const DRAG_REGION_ATTRIBUTE = "data-tarvo-drag-region";

function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__TARVO__;
}

/** True only inside the desktop host's window. */
export function isDesktop(): boolean {
  return typeof window !== "undefined" && window.__TARVO_DESKTOP__ === true;
}

/**
 * Sends one host command. Resolves with the host's JSON answer; rejects with the host's error value
 * unchanged (a plain text for command failures), so callers can show it as it came.
 */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) {
    return Promise.reject(`desktop host bridge is not available for ${cmd}`);
  }
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** Registers a page callback the host can call back; answers its number. */
export function transformCallback(callback: (payload: unknown) => void, once = false): number {
  const bridge = hostBridge();
  if (!bridge) throw new Error("desktop host bridge is not available");
  return bridge.transformCallback(callback, once);
}

export function unregisterCallback(id: number): void {
  hostBridge()?.unregisterCallback(id);
}
