import { useCallback, useRef } from "react";
import type { RefObject } from "react";
import type { Message } from "../api";
import type { LateAnswerGuard } from "../hooks";
import { loadCachedPage } from "../localdb";
import { SHOWN_STEP } from "./useShownRange";

export interface OlderCached {
  /** Whether the cache may hold messages older than the first on show: the list came from a full page of it. */
  setMoreCached: (more: boolean) => void;
  /** Puts the next older page of the cache above the list, when the list came from the cache. */
  showOlderCached: () => void;
}

/**
 * Older pages of the cache for a list that came from it. Rows read for another channel (`channelRound`
 * ended) or for a list that has been replaced meanwhile are dropped.
 */
export function useOlderCached(
  channelId: number,
  shownRef: RefObject<readonly Message[]>,
  showMessages: (next: readonly Message[]) => void,
  channelRound: () => LateAnswerGuard,
): OlderCached {
  const olderCached = useRef(false);
  const readingOlder = useRef(false);

  const setMoreCached = useCallback((more: boolean) => {
    olderCached.current = more;
  }, []);

  const showOlderCached = useCallback(() => {
    const oldest = shownRef.current[0];
    if (!olderCached.current || readingOlder.current || oldest === undefined) return;
    readingOlder.current = true;
    const round = channelRound();
    loadCachedPage(channelId, SHOWN_STEP, oldest).then(
      (older) => {
        readingOlder.current = false;
        if (round.isLate() || shownRef.current[0] !== oldest) return;
        olderCached.current = older.length === SHOWN_STEP;
        const shownIds = new Set(shownRef.current.map((message) => message.id));
        const above = older.filter((message) => !shownIds.has(message.id));
        if (above.length > 0) showMessages([...above, ...shownRef.current]);
      },
      () => {
        readingOlder.current = false;
        olderCached.current = false;
      },
    );
  }, [channelId, shownRef, showMessages, channelRound]);

  return { setMoreCached, showOlderCached };
}
