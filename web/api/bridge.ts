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

const LONE_SURROGATE_SOURCE = "[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]";
const LONE_SURROGATE = new RegExp(LONE_SURROGATE_SOURCE, "g");
const HAS_LONE_SURROGATE = new RegExp(LONE_SURROGATE_SOURCE);

/** The text with every unpaired UTF-16 surrogate replaced by U+FFFD. */
export function wellFormedText(text: string): string {
  return text.replace(LONE_SURROGATE, "\uFFFD");
}

/**
 * The arguments as the host can read them. JavaScript strings may hold half of a surrogate pair (a
 * chat message can carry one from elsewhere), which has no UTF-8 form, so the host would refuse the
 * whole call; such halves become U+FFFD, in values and in member names alike.
 */
function hostReadableArgs(args: CommandArgs): CommandArgs {
  const text = JSON.stringify(args, (_key, value: unknown) => {
    if (typeof value === "string") return wellFormedText(value);
    if (value === null || typeof value !== "object" || Array.isArray(value)) return value;
    const entries = Object.entries(value as Record<string, unknown>);
    if (!entries.some(([name]) => HAS_LONE_SURROGATE.test(name))) return value;
    return Object.fromEntries(entries.map(([name, member]) => [wellFormedText(name), member]));
  });
  return text === undefined ? {} : (JSON.parse(text) as CommandArgs);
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
  let readable: CommandArgs;
  try {
    readable = hostReadableArgs(args);
  } catch (error) {
    // Arguments JSON cannot hold (a cycle, a BigInt) fail the call as the host would: as a plain text.
    return Promise.reject(`invalid args: ${error instanceof Error ? error.message : String(error)}`);
  }
  return bridge.invoke(cmd, readable) as Promise<T>;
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
