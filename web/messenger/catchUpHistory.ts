import { listReply } from "../api";
import type { ApiClient, Message } from "../api";
import { byTimeThenId } from "./messageShapes";
import { withinRecoveryDeadline } from "./recoveryDeadline";

/** How many of its newest messages a channel opens with; the first catch-up request asks for as many. */
export const HISTORY_LIMIT = 50;
// Each further request asks for this many times more: a gap of a few hundred messages takes two requests,
// one of a few thousand three.
const CATCH_UP_GROWTH = 5;
/** The largest history a catch-up asks for; what was posted before that many newer messages stays missing. */
export const CATCH_UP_CEILING = 5_000;

export interface CaughtUp {
  /**
   * The channel's newest messages in the chat's order, those of the anchor's time and after: when whole,
   * the anchor among them if the backend still has it; else never the anchor, so that the place after it
   * stays marked.
   */
  history: readonly Message[];
  /** The history reaches back to the message it was asked to reach: nothing between the two is missing. */
  whole: boolean;
}

/**
 * Whether an answer (in the chat's order, and with no hole of its own) surely holds everything after the
 * anchor. One older than the anchor's time proves it. The anchor itself proves it only in an answer that
 * was not cut: the backend may order messages of one time its own way, so a cut at the anchor's time may
 * have left out one that follows the anchor in the chat's order.
 */
function reaches(history: readonly Message[], anchor: Message, limit: number): boolean {
  const oldest = history[0];
  if (oldest === undefined || oldest.created_at < anchor.created_at) return true;
  return history.length < limit && history.some((message) => message.id === anchor.id);
}

/**
 * Fetches what was posted after `anchor`, the newest message on show before the chat lost its socket.
 * History has no cursor, only the newest `limit` messages, so a gap longer than the first answer is asked
 * for again with a larger limit, until the answer reaches the anchor or the ceiling is met. An answer
 * shorter than its limit that still misses the anchor is all the backend gives, so it ends there too,
 * not whole. Without an anchor there is nothing to reach: one request.
 *
 * An answer is put in the chat's order before use, and what was missed is taken by its time, never by
 * its place in the answer: a backend that orders messages of one time another way, or breaks its
 * oldest-first order, loses none of them. Each request has RECOVERY_DEADLINE_MS to answer. A larger
 * request that fails or goes unanswered ends the climb with what the last answered one brought, not
 * whole: the newest part of the gap is worth showing, and asking again from the start would only meet
 * the same slow answer. Answers null when `wanted` says the answer is no longer wanted; rejects with the
 * first request's failure (NoAnswerInTime for one left unanswered), as nothing was brought then.
 */
export async function catchUpHistory(
  api: ApiClient,
  channelId: number,
  anchor: Message | undefined,
  wanted: () => boolean = () => true,
): Promise<CaughtUp | null> {
  // What the answers so far bring, should the next, larger request come to nothing.
  let brought: CaughtUp | null = null;
  for (let limit = HISTORY_LIMIT; ; limit = Math.min(limit * CATCH_UP_GROWTH, CATCH_UP_CEILING)) {
    let reply: unknown;
    try {
      reply = await withinRecoveryDeadline(api.getMessages(channelId, limit));
    } catch (failure) {
      if (brought === null) throw failure;
      return wanted() ? brought : null;
    }
    if (!wanted()) return null;
    const history = [...listReply<Message>(reply)].sort(byTimeThenId);
    if (anchor === undefined) return { history, whole: true };
    // What is older than the anchor's time was never missed; its own time is kept whole, since what the
    // list shows of it is not known here (a message shown already is added once all the same).
    const since = history.filter((message) => message.created_at >= anchor.created_at);
    if (reaches(history, anchor, limit)) return { history: since, whole: true };
    brought = { history: since.filter((message) => message.id !== anchor.id), whole: false };
    if (history.length < limit || limit >= CATCH_UP_CEILING) return brought;
  }
}
