import { listReply } from "../api";
import type { ApiClient, Message } from "../api";

/** How many of its newest messages a channel opens with; the first catch-up request asks for as many. */
export const HISTORY_LIMIT = 50;
// Each further request asks for this many times more: a gap of a few hundred messages takes two requests,
// one of a few thousand three.
const CATCH_UP_GROWTH = 5;
/** The largest history a catch-up asks for; what was posted before that many newer messages stays missing. */
export const CATCH_UP_CEILING = 5_000;

export interface CaughtUp {
  /** The channel's newest messages, oldest first; when whole, from the anchor on. */
  history: readonly Message[];
  /** The history reaches back to the message it was asked to reach: nothing between the two is missing. */
  whole: boolean;
}

/** Whether a history (oldest first, and with no hole of its own) holds the message or one older than it. */
function reaches(history: readonly Message[], anchor: Message): boolean {
  const oldest = history[0];
  if (oldest === undefined) return true;
  return oldest.created_at < anchor.created_at || history.some((message) => message.id === anchor.id);
}

/** The part of a history that reaches the anchor from the anchor on: what is older was never missed. */
function fromAnchor(history: readonly Message[], anchor: Message): readonly Message[] {
  const at = history.findIndex((message) => message.id === anchor.id);
  if (at >= 0) return history.slice(at);
  const after = history.findIndex((message) => message.created_at >= anchor.created_at);
  return after < 0 ? [] : history.slice(after);
}

/**
 * Fetches what was posted after `anchor`, the newest message on show before the chat lost its socket.
 * History has no cursor, only the newest `limit` messages, so a gap longer than the first answer is asked
 * for again with a larger limit, until the answer reaches the anchor or the ceiling is met. An answer
 * shorter than its limit that still misses the anchor is all the backend gives, so it ends there too,
 * not whole. Without an anchor there is nothing to reach: one request. Answers null when `wanted` says
 * the answer is no longer wanted; rejects with the first request's failure.
 */
export async function catchUpHistory(
  api: ApiClient,
  channelId: number,
  anchor: Message | undefined,
  wanted: () => boolean = () => true,
): Promise<CaughtUp | null> {
  for (let limit = HISTORY_LIMIT; ; limit = Math.min(limit * CATCH_UP_GROWTH, CATCH_UP_CEILING)) {
    const history = listReply<Message>(await api.getMessages(channelId, limit));
    if (!wanted()) return null;
    if (anchor === undefined) return { history, whole: true };
    if (reaches(history, anchor)) return { history: fromAnchor(history, anchor), whole: true };
    if (history.length < limit || limit >= CATCH_UP_CEILING) return { history, whole: false };
  }
}
