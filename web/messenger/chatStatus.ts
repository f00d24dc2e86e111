/** What the chat says about its channel besides the messages. */
export interface ChatStatus {
  /** The load's or the last send's failure, in the words the user sees. */
  errorText: string | null;
  /** The list came from the cache because the backend did not answer. */
  offline: boolean;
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
  /** The send is over, whatever its outcome. */
  | { type: "sendEnded" };

export const FRESH_STATUS: ChatStatus = { errorText: null, offline: false, sending: false };

export function moveChatStatus(status: ChatStatus, move: ChatStatusMove): ChatStatus {
  switch (move.type) {
    case "reloaded":
      return { errorText: null, offline: false, sending: move.channelChanged ? false : status.sending };
    case "cacheShown":
      return { ...status, errorText: null, offline: true };
    case "loadFailed":
    case "sendFailed":
      return { ...status, errorText: move.error };
    case "sendStarted":
      return { ...status, sending: true, errorText: null };
    case "sent":
      return { ...status, offline: false };
    case "sendEnded":
      return { ...status, sending: false };
  }
}
