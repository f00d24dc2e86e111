/** What the chat says about its channel besides the messages. */
export interface ChatStatus {
  /** The load's or the last send's failure, in the words the user sees. */
  errorText: string | null;
  /** The list came from the cache because the backend did not answer. */
  offline: boolean;
  /** Neither the backend nor the cache gave the list: `errorText` says why, until a send or a catch-up. */
  loadFailed: boolean;
  /** A message from the box is on its way; the next waits for it. */
  sending: boolean;
}

/** The events that move the status; the history and send hooks decide when each happens. */
export type ChatStatusMove =
  /** A history load starts for another client or channel; a send under way in another channel stops counting. */
  | { type: "reloaded"; channelChanged: boolean }
  /** The backend did not answer and the cache had rows: they are on show instead. */
  | { type: "cacheShown" }
  /** Neither the backend nor the cache had the history. */
  | { type: "loadFailed"; error: string }
  | { type: "sendStarted" }
  | { type: "sendFailed"; error: string }
  /** The backend took the message: it is reachable again. */
  | { type: "sent" }
  /** The live socket is back and the list holds what the backend has: the cached copy is no longer all there is. */
  | { type: "caughtUp" }
  /** The send is over, whatever its outcome. */
  | { type: "sendEnded" };

export const FRESH_STATUS: ChatStatus = { errorText: null, offline: false, loadFailed: false, sending: false };

export function moveChatStatus(status: ChatStatus, move: ChatStatusMove): ChatStatus {
  switch (move.type) {
    case "reloaded":
      return { ...FRESH_STATUS, sending: move.channelChanged ? false : status.sending };
    case "cacheShown":
      return { ...status, errorText: null, offline: true };
    case "loadFailed":
      return { ...status, errorText: move.error, loadFailed: true };
    case "sendFailed":
      return { ...status, errorText: move.error };
    case "caughtUp":
      return { ...status, offline: false, loadFailed: false, errorText: status.loadFailed ? null : status.errorText };
    case "sendStarted":
      return { ...status, sending: true, errorText: null };
    case "sent":
      return { ...status, offline: false };
    case "sendEnded":
      return { ...status, sending: false };
  }
}
