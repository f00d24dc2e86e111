import type { ApiClient, Message } from "../api";
import { byTimeThenId } from "./messageShapes";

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

export interface CatchUpOptions {
  /** Whether the answer is still wanted; once it is not, the catch-up answers null. */
  wanted?: () => boolean;
  /** Gives the catch-up up at once: the request under way is aborted, its connection freed. */
  signal?: AbortSignal;
  /**
   * Each answer that falls short of the anchor while a larger request goes out after it: what the climb has
   * brought so far (never whole), to be shown while the rest is on its way. Each one holds the one before.
   */
  onShortAnswer?: (brought: CaughtUp) => void;
}

/** An answer the climb cannot build on: no list, or a list shorter than a smaller request's answer. */
class UnusableAnswer extends Error {
  constructor() {
    super("the history answer is not a list, or holds less than a smaller request brought");
    this.name = "UnusableAnswer";
  }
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
 * oldest-first order, loses none of them. Each request has the history's time limit to answer. A larger
 * request that fails or goes unanswered ends the climb with what the last answered one brought, not
 * whole: the newest part of the gap is worth showing, and asking again from the start would only meet
 * the same slow answer. An answer that is no list (204, an empty body, an object), or holds fewer
 * messages than a smaller request's answer did, proves nothing about the gap, so it counts as a failed
 * request. Answers null when `wanted` says the answer is no longer wanted; rejects with the first
 * request's failure (NoAnswerInTime for one left unanswered), as nothing was brought then.
 */
export async function catchUpHistory(
  api: ApiClient,
  channelId: number,
  anchor: Message | undefined,
  options: CatchUpOptions = {},
): Promise<CaughtUp | null> {
  const { wanted = () => true, signal, onShortAnswer } = options;
  // What the answers so far bring, should the next, larger request come to nothing.
  let brought: CaughtUp | null = null;
  // How many messages the last answer held: a larger request never has fewer to give.
  let answered = 0;
  for (let limit = HISTORY_LIMIT; ; limit = Math.min(limit * CATCH_UP_GROWTH, CATCH_UP_CEILING)) {
    let reply: unknown;
    try {
      reply = await api.getMessages(channelId, limit, signal);
      if (!Array.isArray(reply) || reply.length < answered) throw new UnusableAnswer();
    } catch (failure) {
      if (!wanted()) return null;
      if (brought === null) throw failure;
      return brought;
    }
    if (!wanted()) return null;
    answered = reply.length;
    const history = [...(reply as Message[])].sort(byTimeThenId);
    if (anchor === undefined) return { history, whole: true };
    // What is older than the anchor's time was never missed; its own time is kept whole, since what the
    // list shows of it is not known here (a message shown already is added once all the same).
    const since = history.filter((message) => message.created_at >= anchor.created_at);
    if (reaches(history, anchor, limit)) return { history: since, whole: true };
    brought = { history: since.filter((message) => message.id !== anchor.id), whole: false };
    if (history.length < limit || limit >= CATCH_UP_CEILING) return brought;
    onShortAnswer?.(brought);
  }
}
