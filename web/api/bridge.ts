// The page side of the desktop host's command bridge. The host installs these globals only into its
// own top-level pages; everywhere else (an ordinary browser) they are absent.

/** Arguments of a host command: a JSON object of named arguments. */
export type CommandArgs = Record<string, unknown>;

interface HostBridge {
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  /** The same call with the arguments already written as JSON text; a stand-in for the host may lack it. */
  invokeJson?(cmd: string, argsJson: string): Promise<unknown>;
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

// In JSON.stringify's text: an escape of half of a surrogate pair (a whole pair it writes as it is), or
// any other escape, taken whole so that an escaped backslash before the letters "ud800" is not one.
const ESCAPE = /\\ud[89a-f][0-9a-f]{2}|\\./g;

/**
 * The arguments as JSON text the host can read. JavaScript strings may hold half of a surrogate pair
 * (a chat message can carry one from elsewhere), which has no UTF-8 form, so the host would refuse
 * the whole call; such halves become U+FFFD, in values and in member names alike. JSON.stringify
 * writes every such half as an escape of its own, so they are mended in its text: the arguments are
 * written once, natively, however many texts they hold (a history of 500 messages is one call).
 */
function hostReadableJson(args: CommandArgs): string {
  const text = JSON.stringify(args);
  if (text === undefined) return "{}";
  return text.includes("\\ud") ? text.replace(ESCAPE, (escape) => (escape.length === 6 ? "\uFFFD" : escape)) : text;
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
  let text: string;
  try {
    text = hostReadableJson(args);
  } catch (error) {
    // Arguments JSON cannot hold (a cycle, a BigInt) fail the call as the host would: as a plain text.
    return Promise.reject(`invalid args: ${error instanceof Error ? error.message : String(error)}`);
  }
  // A stand-in that takes only values (the tests' fakes) gets them as the host would read them.
  const answer = bridge.invokeJson ? bridge.invokeJson(cmd, text) : bridge.invoke(cmd, JSON.parse(text) as CommandArgs);
  return answer as Promise<T>;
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
