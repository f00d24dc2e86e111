import { useCallback, useRef, useState } from "react";
import type { RefObject } from "react";
import type { Message } from "../api";
import { appendOnce, mergeMissed, unseenMessages } from "./messageShapes";

export interface ShownMessages {
  messages: readonly Message[];
  /** The list on show, also between renders. */
  shownRef: RefObject<readonly Message[]>;
  /** Replaces the list. */
  showMessages: (next: readonly Message[]) => void;
  /** Appends the messages whose ids are not shown yet, in one update; answers those it appended. */
  addMessages: (messages: readonly Message[]) => readonly Message[];
  /** Places the messages of a catch-up history that are not shown yet by their time; answers those. */
  addMissed: (history: readonly Message[]) => readonly Message[];
  /** A history request starts: what is added from now on is kept for it. */
  loadStarted: () => void;
  /** Shows a loaded history with what was added while it was on its way. */
  showLoaded: (list: readonly Message[]) => void;
  /** The history request ended with nothing to show. */
  loadEnded: () => void;
  /** Whether a history request is under way. */
  loading: () => boolean;
  /** Ids of shown messages after which messages may be missing: the list marks the place. */
  gapsAfter: ReadonlySet<number>;
  /** Marks the place after the message where messages may be missing. */
  markGap: (afterId: number) => void;
  /** The list is whole after these messages. */
  closeGaps: (afterIds: readonly number[]) => void;
  /** Replaces the marked places, for a new list. */
  showGaps: (afterIds: readonly number[]) => void;
}

const NO_GAPS: ReadonlySet<number> = new Set();

/**
 * The messages on show. The list is read through a ref, so a live frame and a send reply of the same
 * message add it once whichever comes first.
 */
export function useShownMessages(): ShownMessages {
  const [messages, setMessages] = useState<readonly Message[]>([]);
  const [gapsAfter, setGapsAfter] = useState(NO_GAPS);
  const shownRef = useRef<readonly Message[]>([]);
  // Messages added (live or sent) while the history request is under way, null otherwise: the history,
  // computed a moment earlier, may not hold them, and replacing the list with it would lose them.
  const addedDuringLoad = useRef<Message[] | null>(null);

  const showMessages = useCallback((next: readonly Message[]) => {
    shownRef.current = next;
    setMessages(next);
  }, []);

  const addMessages = useCallback(
    (incoming: readonly Message[]) => {
      const shown = shownRef.current;
      const added = unseenMessages(shown, incoming);
      if (added.length === 0) return added;
      showMessages([...shown, ...added]);
      addedDuringLoad.current?.push(...added);
      return added;
    },
    [showMessages],
  );

  const addMissed = useCallback(
    (history: readonly Message[]) => {
      const { merged, added } = mergeMissed(shownRef.current, history);
      if (added.length === 0) return added;
      showMessages(merged);
      addedDuringLoad.current?.push(...added);
      return added;
    },
    [showMessages],
  );

  const loadStarted = useCallback(() => {
    addedDuringLoad.current = [];
  }, []);
  const showLoaded = useCallback(
    (list: readonly Message[]) => {
      showMessages((addedDuringLoad.current ?? []).reduce<readonly Message[]>(appendOnce, list));
      addedDuringLoad.current = null;
    },
    [showMessages],
  );
  const loadEnded = useCallback(() => {
    addedDuringLoad.current = null;
  }, []);
  const loading = useCallback(() => addedDuringLoad.current !== null, []);

  const markGap = useCallback((afterId: number) => {
    setGapsAfter((gaps) => (gaps.has(afterId) ? gaps : new Set([...gaps, afterId])));
  }, []);
  const closeGaps = useCallback((afterIds: readonly number[]) => {
    setGapsAfter((gaps) =>
      afterIds.some((id) => gaps.has(id)) ? new Set([...gaps].filter((id) => !afterIds.includes(id))) : gaps,
    );
  }, []);
  const showGaps = useCallback((afterIds: readonly number[]) => {
    setGapsAfter(afterIds.length === 0 ? NO_GAPS : new Set(afterIds));
  }, []);

  return {
    messages,
    shownRef,
    showMessages,
    addMessages,
    addMissed,
    loadStarted,
    showLoaded,
    loadEnded,
    loading,
    gapsAfter,
    markGap,
    closeGaps,
    showGaps,
  };
}
