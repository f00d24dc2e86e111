import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import { listReply, NoAnswerInTime } from "../api";
import { lateAnswerGuard } from "../hooks";
import type { ApiClient, Message } from "../api";
import { cacheMessages, closeCacheGaps, markCacheGap, markCacheGapBefore } from "../localdb";
import { catchUpHistory, HISTORY_LIMIT } from "./catchUpHistory";
import type { CaughtUp } from "./catchUpHistory";
import { frameBatch } from "./frameBatch";
import { liveMessageFor, subscriptionFrame } from "./messageShapes";
import { reconnectDelay } from "./reconnectDelay";

const ignore = () => undefined;

/** How long a socket may stay connecting: an upgrade nobody answers is given up and tried again. */
export const CONNECT_TIMEOUT_MS = 10_000;
/**
 * How long an open socket may go without a frame before the backend is asked for its newest message:
 * the backend sends no pings, so a connection that died without a close shows only in what it misses.
 */
export const IDLE_CHECK_MS = 60_000;

/**
 * Where the live socket stands: "away" from a dropped or refused socket until a new one is open,
 * "catchingUp" while it is open and only the messages missed meanwhile are still being fetched, "live"
 * once they are in (or never missed).
 */
export type LiveState = "live" | "away" | "catchingUp";

export interface LiveMessages {
  state: LiveState;
}

/** What the live socket reads and changes of the channel's list; every member keeps its identity. */
export interface LiveList {
  /** The list on show. */
  shownRef: RefObject<readonly Message[]>;
  /** Appends the messages whose ids are not shown yet, in one update; answers those it appended. */
  addMessages: (messages: readonly Message[]) => readonly Message[];
  /** Places the messages of a catch-up history that are not shown yet by their time; answers those. */
  addMissed: (history: readonly Message[]) => readonly Message[];
  /** Whether the channel's history request is under way (the list is not the backend's yet). */
  loading: () => boolean;
  /** Messages after this one may be missing: the list marks the place. */
  markGap: (afterId: number) => void;
  /** The list is whole after these messages. */
  closeGaps: (afterIds: readonly number[]) => void;
  /** A catch-up brought the list level with the backend. */
  caughtUp: () => void;
}

/**
 * Caches what a catch-up added. Where it did not reach the anchor the place is marked first, and nothing
 * after it is kept unless that worked; where it did, and inside the answer (one answer has no hole of
 * its own), the cache is whole again. A catch-up with nothing to reach is a channel's first history.
 */
async function cacheCaughtUp(
  channelId: number,
  anchor: Message | undefined,
  caught: CaughtUp,
  added: readonly Message[],
): Promise<void> {
  const first = caught.history[0];
  if (anchor !== undefined && !caught.whole) await markCacheGap(channelId, anchor.id);
  else if (anchor === undefined && first !== undefined && caught.history.length >= HISTORY_LIMIT)
    await markCacheGapBefore(channelId, first);
  await cacheMessages(channelId, added);
  const inside = caught.history.slice(0, -1).map((message) => message.id);
  await closeCacheGaps(channelId, anchor !== undefined && caught.whole ? [anchor.id, ...inside] : inside);
}

/**
 * The live socket of one channel: subscribed while the channel is on show, its new messages added and
 * cached, those of one animation frame together (one list update, one cache write). Call it after the
 * history hook: on a channel change React runs both clean-ups before either set-up, so the old channel
 * is unsubscribed and its socket closed before the new channel's history is asked for, and the new
 * socket opens after that request has gone out.
 *
 * A socket that closes by itself, or stays connecting past CONNECT_TIMEOUT_MS, is opened again after a
 * growing wait (at once when the machine comes back online or the page is shown again); once it is
 * open, the history call fetches what was posted meanwhile, back to the newest message shown before the
 * drop (see catchUpHistory). A list that came from the cache (`behind`) is caught up the same way as
 * soon as a socket is open. An open socket that may have died without a close (no frame for
 * IDLE_CHECK_MS, the page shown again, the machine back online) is checked against the backend's
 * newest message: one the list lacks means the socket is dead, and it is replaced at once.
 *
 * Every request of a catch-up, and the check, has the history's time limit to answer; one that does not
 * is aborted, a failure like any other. A catch-up whose socket goes aborts its request at once. Each
 * answer that falls short of the anchor shows at once under the gap line, while the next, larger request
 * is out ("catchingUp" stays until the last); a larger answer fills in above it, under the same line, or
 * removes the line once it reaches the anchor. A catch-up that brought nothing (its first request
 * failed) gives the socket up: the next one opens after the usual wait and catches up again. One whose
 * larger request failed after a smaller one answered keeps what that brought, marks the rest as a gap,
 * as past the ceiling, and stays live; the next drop catches up from its newest message.
 */
export function useLiveMessages(api: ApiClient, channelId: number, list: LiveList, behind: boolean): LiveMessages {
  // Which socket round is away or catching up, so that a new channel or client starts as connected.
  const [notLive, setNotLive] = useState<{ api: ApiClient; channelId: number; state: LiveState } | null>(null);
  // Tells the running round that the list fell behind the backend without the socket dropping.
  const listBehind = useRef<(() => void) | null>(null);

  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    const round = { api, channelId };
    let state: LiveState = "live";
    const show = (next: LiveState) => {
      state = next;
      setNotLive(next === "live" ? null : { ...round, state: next });
    };
    const arrived = frameBatch<Message>((batch) => {
      const added = list.addMessages(batch);
      if (added.length > 0) cacheMessages(channelId, added).catch(ignore);
    });
    let socket: WebSocket | null = null;
    let retries = 0;
    let retryTimer: ReturnType<typeof setTimeout> | null = null;
    let openTimer: ReturnType<typeof setTimeout> | null = null;
    let idleTimer: ReturnType<typeof setTimeout> | null = null;
    // Whether the list may lack messages the backend has, and the newest shown message it surely holds.
    let behindSince: { anchor: Message | undefined } | null = null;
    // The socket a catch-up or a check is running for.
    let catchingUp: WebSocket | null = null;
    let checking: WebSocket | null = null;
    // Gives up the running catch-up's request when its socket goes: a request nobody waits for would
    // only hold a connection until its time limit.
    let stopCatchUp: AbortController | null = null;
    // The catch-up's cache writes, one after the other.
    let cacheWrites: Promise<void> = Promise.resolve();

    const stopTimer = (timer: ReturnType<typeof setTimeout> | null) => {
      if (timer !== null) clearTimeout(timer);
      return null;
    };
    const isOpen = (candidate: WebSocket | null): candidate is WebSocket =>
      candidate !== null && candidate === socket && candidate.readyState === WebSocket.OPEN;

    // From here on the list may lack what the backend has after its newest message; the cache says so too,
    // so that messages cached meanwhile are never read as following it directly.
    const fallBehind = (anchor: Message | undefined) => {
      behindSince = { anchor };
      if (anchor !== undefined) markCacheGap(channelId, anchor.id).catch(ignore);
    };

    const subscribe = () => {
      if (socket?.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("subscribe", channelId));
    };
    const waitForFrames = () => {
      idleTimer = stopTimer(idleTimer);
      if (isOpen(socket)) idleTimer = setTimeout(check, IDLE_CHECK_MS);
    };

    // Shows what a catch-up brought so far, or in all, and keeps the cache in step: the gap line after the
    // anchor sits right above the oldest message brought, so older ones brought later go in under it.
    const showCaughtUp = (anchor: Message | undefined, caught: CaughtUp) => {
      const added = list.addMissed(caught.history);
      if (anchor !== undefined && !caught.whole) list.markGap(anchor.id);
      else if (anchor !== undefined) list.closeGaps([anchor.id]);
      // One answer after another: each one's gap mark and rows go in after the one before.
      cacheWrites = cacheWrites.then(() => cacheCaughtUp(channelId, anchor, caught, added)).catch(ignore);
    };

    const catchUp = (open: WebSocket) => {
      const since = behindSince;
      if (since === null || catchingUp === open) return;
      catchingUp = open;
      const stop = new AbortController();
      stopCatchUp = stop;
      // Only a catch-up after a drop has a note to change: a list from the cache has its own.
      if (state === "away") show("catchingUp");
      // A drop before the list was there: the newest message it shows now is the one to reach.
      const anchor = since.anchor ?? list.shownRef.current.at(-1);
      // A part is shown only into the list it was asked for: one the cache replaced is caught up anew.
      const partWanted = () => !guard.isLate() && open === socket && since === behindSince;
      // The last part shown: a climb ended by a failure answers it again, and it is in place already.
      let shownPart: CaughtUp | null = null;
      catchUpHistory(api, channelId, anchor, {
        wanted: () => !guard.isLate() && open === socket,
        signal: stop.signal,
        // The newest missed messages show as soon as they are in, while older ones may still come.
        onShortAnswer: (brought) => {
          if (!partWanted()) return;
          shownPart = brought;
          showCaughtUp(anchor, brought);
        },
      }).then(
        (caught) => {
          if (caught === null) return;
          catchingUp = null;
          stopCatchUp = null;
          // The list was replaced meanwhile (by the cache): catch that one up instead.
          if (since !== behindSince) {
            catchUp(open);
            return;
          }
          behindSince = null;
          retries = 0;
          if (caught !== shownPart) showCaughtUp(anchor, caught);
          list.caughtUp();
          show("live");
          waitForFrames();
        },
        () => {
          if (guard.isLate() || open !== socket) return;
          catchingUp = null;
          stopCatchUp = null;
          // Nothing came back (the first request failed or went unanswered): try the whole round again
          // rather than claim to be up to date.
          lose(open, false);
        },
      );
    };

    const onOpen = () => {
      openTimer = stopTimer(openTimer);
      subscribe();
      waitForFrames();
      if (socket !== null && behindSince !== null) catchUp(socket);
    };
    const onClose = () => {
      if (guard.isLate()) return;
      dropped(false);
    };
    const detach = () => {
      socket?.removeEventListener("open", onOpen);
      socket?.removeEventListener("close", onClose);
    };
    // The socket is gone: wait, then open another; `now` skips the wait (the backend is known to answer).
    const dropped = (now: boolean) => {
      detach();
      openTimer = stopTimer(openTimer);
      idleTimer = stopTimer(idleTimer);
      socket = null;
      catchingUp = null;
      stopCatchUp?.abort();
      stopCatchUp = null;
      checking = null;
      if (behindSince === null) fallBehind(list.shownRef.current.at(-1));
      show("away");
      retries += 1;
      if (now) connect();
      else retryTimer = setTimeout(retryNow, reconnectDelay(retries - 1));
    };
    // Gives the socket up without waiting for its close event, which a dead connection may never send.
    const lose = (gone: WebSocket, now: boolean) => {
      detach();
      gone.close();
      dropped(now);
    };

    // Whether the open socket still carries frames: the backend's newest message must be on show.
    function check() {
      const open = socket;
      if (!isOpen(open)) return;
      // Busy fetching already: the next quiet spell asks again.
      if (catchingUp !== null || checking !== null || list.loading()) {
        if (checking === null) waitForFrames();
        return;
      }
      checking = open;
      idleTimer = stopTimer(idleTimer);
      api.getMessages(channelId, 1).then(
        (reply) => {
          if (guard.isLate() || checking !== open) return;
          checking = null;
          // Frames received but not drawn yet count as shown.
          arrived.flush();
          const newest = listReply<Message>(reply).at(-1);
          if (newest !== undefined && !list.shownRef.current.some((message) => message.id === newest.id)) {
            lose(open, true);
            return;
          }
          waitForFrames();
        },
        (failure: unknown) => {
          if (guard.isLate() || checking !== open) return;
          checking = null;
          // A backend that takes the check and never answers is as lost as the socket may be: start over,
          // as from a failed catch-up, rather than trust a socket nobody can vouch for.
          if (failure instanceof NoAnswerInTime) {
            lose(open, false);
            return;
          }
          // A refused check says nothing about the socket; ask again after the next quiet spell.
          waitForFrames();
        },
      );
    }

    const connect = (): boolean => {
      let opened: WebSocket;
      try {
        opened = api.connectWebSocket((frame) => {
          if (guard.isLate() || opened !== socket) return;
          waitForFrames();
          const message = liveMessageFor(frame, channelId);
          if (message !== null) arrived.push(message);
        });
      } catch {
        // No address to connect to: the channel stays readable, only without live messages.
        return false;
      }
      socket = opened;
      opened.addEventListener("open", onOpen);
      opened.addEventListener("close", onClose);
      openTimer = setTimeout(() => {
        if (opened === socket && opened.readyState === WebSocket.CONNECTING) lose(opened, false);
      }, CONNECT_TIMEOUT_MS);
      subscribe();
      return true;
    };
    function retryNow() {
      retryTimer = stopTimer(retryTimer);
      connect();
    }
    // The machine is back online, or the page is shown again: a waiting retry goes now, an open socket is checked.
    const wake = () => {
      if (socket === null && retryTimer !== null) retryNow();
      else check();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") wake();
    };
    listBehind.current = () => {
      fallBehind(list.shownRef.current.at(-1));
      if (isOpen(socket)) catchUp(socket);
    };

    if (!connect()) return guard.end;
    window.addEventListener("online", wake);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      guard.end();
      listBehind.current = null;
      show("live");
      window.removeEventListener("online", wake);
      document.removeEventListener("visibilitychange", onVisibility);
      stopTimer(retryTimer);
      stopTimer(openTimer);
      stopTimer(idleTimer);
      stopCatchUp?.abort();
      // Received but not yet drawn: the channel is left, yet the messages are still worth keeping.
      const unshown = arrived.cancel();
      if (unshown.length > 0) cacheMessages(channelId, unshown).catch(ignore);
      const open = socket;
      detach();
      if (open === null) return;
      if (open.readyState === WebSocket.OPEN) open.send(subscriptionFrame("unsubscribe", channelId));
      open.close();
    };
  }, [api, channelId, list]);

  // A list shown from the cache, or none at all, is caught up as soon as a socket is open.
  useEffect(() => {
    if (behind) listBehind.current?.();
  }, [behind, api, channelId]);

  return { state: notLive?.api === api && notLive.channelId === channelId ? notLive.state : "live" };
}
