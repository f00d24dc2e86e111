import { useCallback, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { listReply, failureTextKeepingEmpty } from "../api";
import { lateAnswerGuard, useMountRound } from "../hooks";
import type { ApiClient, Message } from "../api";
import { cacheMessages, closeCacheGaps, loadCacheGaps, loadCachedPage, markCacheGapBefore, markRead } from "../localdb";
import { HISTORY_LIMIT } from "./catchUpHistory";
import { FRESH_STATUS, moveChatStatus } from "./chatStatus";
import type { ChatDraft } from "./useChatDraft";
import type { LiveList } from "./useLiveMessages";
import { useMessageSend } from "./useMessageSend";
import { useOlderCached } from "./useOlderCached";
import { useShownMessages } from "./useShownMessages";
import { FIRST_SHOWN } from "./useShownRange";

export interface MessageHistory {
  messages: readonly Message[];
  errorText: string | null;
  offline: boolean;
  /** The list is not known to hold what the backend has: it came from the cache, or nothing came. */
  behind: boolean;
  sending: boolean;
  /** Ids of shown messages after which messages may be missing. */
  gapsAfter: ReadonlySet<number>;
  /** What the live socket reads and changes of the list. */
  live: LiveList;
  /** Puts the next older page of the cache above the list, when the list came from the cache. */
  showOlderCached: () => void;
  send: () => Promise<void>;
}

const ignore = () => undefined;

/**
 * One channel's messages: the history with the cache as fallback (older cached pages on demand), and
 * sending from the message box.
 */
export function useMessageHistory(api: ApiClient, channelId: number, draft: ChatDraft): MessageHistory {
  const shown = useShownMessages();
  const { messages, shownRef, showMessages, addMessages, addMissed, loadStarted, showLoaded, loadEnded } = shown;
  const { loading, gapsAfter, markGap, closeGaps, showGaps } = shown;
  const [status, move] = useReducer(moveChatStatus, FRESH_STATUS);
  // Another client or channel starts the status afresh in the same pass that shows it.
  const [statusOf, setStatusOf] = useState({ api, channelId });
  if (statusOf.api !== api || statusOf.channelId !== channelId) {
    setStatusOf({ api, channelId });
    move({ type: "reloaded", channelChanged: statusOf.channelId !== channelId });
  }
  const loadedChannelId = useRef<number | null>(null);
  // Ended at every channel change: what was asked for under an earlier channel must not touch the one on show.
  const channelRoundRef = useRef(lateAnswerGuard());
  const channelRound = useCallback(() => channelRoundRef.current, []);
  // Leaving the chat altogether makes a send reply late too.
  const mountRound = useMountRound();
  const { setMoreCached, showOlderCached } = useOlderCached(channelId, shownRef, showMessages, channelRound);
  const { send, channelChanged } = useMessageSend({
    api,
    channelId,
    draft,
    addMessages,
    move,
    channelRound,
    mountRound,
  });

  // A layout effect, so that a channel switch never paints the previous channel's messages.
  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    setMoreCached(false);
    if (loadedChannelId.current !== channelId) {
      loadedChannelId.current = channelId;
      // The list and the ref that live frames read are emptied together, at the commit: a frame of the
      // previous channel arriving before it then cannot put that channel's list back.
      showMessages([]);
      showGaps([]);
      channelRoundRef.current.end();
      channelRoundRef.current = lateAnswerGuard();
      channelChanged();
    }
    loadStarted();

    api.getMessages(channelId, HISTORY_LIMIT).then(
      async (reply) => {
        if (guard.isLate()) return;
        const history = listReply<Message>(reply);
        showLoaded(history);
        // One answer of the backend has no hole of its own.
        showGaps([]);
        try {
          // A full answer may not reach what the cache held before it: the place is marked first, so the
          // cache is never read as running on from its older rows into this answer.
          if (history.length >= HISTORY_LIMIT) await markCacheGapBefore(channelId, history[0]);
          await cacheMessages(channelId, history);
          await closeCacheGaps(
            channelId,
            history.slice(0, -1).map((message) => message.id),
          );
          if (history.length > 0) await markRead(channelId, history[history.length - 1].id);
        } catch {
          // The history is on show; a cache that cannot keep it is no reason to say otherwise.
        }
      },
      async (failure: unknown) => {
        if (guard.isLate()) return;
        let cached: Message[];
        try {
          // Only the newest rows: that is what the list draws first; older ones follow on scrolling up.
          cached = await loadCachedPage(channelId, FIRST_SHOWN);
        } catch {
          if (!guard.isLate()) loadEnded();
          return;
        }
        if (guard.isLate()) return;
        if (cached.length > 0) {
          showLoaded(cached);
          setMoreCached(cached.length === FIRST_SHOWN);
          move({ type: "cacheShown" });
          loadCacheGaps(channelId).then((gaps) => {
            if (!guard.isLate()) showGaps(gaps);
          }, ignore);
        } else {
          loadEnded();
          move({ type: "loadFailed", error: failureTextKeepingEmpty(failure, "Failed to load messages") });
        }
      },
    );

    return guard.end;
  }, [api, channelId, showMessages, showGaps, setMoreCached, channelChanged, loadStarted, showLoaded, loadEnded]);

  const caughtUp = useCallback(() => move({ type: "caughtUp" }), []);
  const live = useMemo<LiveList>(
    () => ({ shownRef, addMessages, addMissed, loading, markGap, closeGaps, caughtUp }),
    [shownRef, addMessages, addMissed, loading, markGap, closeGaps, caughtUp],
  );

  const { errorText, offline, loadFailed, sending } = status;
  const behind = offline || loadFailed;
  return { messages, errorText, offline, behind, sending, gapsAfter, live, showOlderCached, send };
}
