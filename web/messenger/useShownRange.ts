import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import type { Message } from "../api";

/** Entries drawn when a list arrives: the newest ones, a few screens' worth. */
export const FIRST_SHOWN = 100;
/** Entries added above each time the reader scrolls near the top of what is drawn. */
export const SHOWN_STEP = 200;
// How close to the top of the drawn entries (in pixels) a scroll reveals the next older ones.
const NEAR_TOP_PX = 400;

export interface ShownRange {
  /** The messages to draw: the newest ones and every older one the reader has scrolled to. */
  shown: readonly Message[];
  /** Whether older messages wait above the first drawn one. */
  olderHidden: boolean;
  /** The list's scroll handler: near the top it draws the next older messages. */
  onScroll: () => void;
}

/**
 * A long channel draws only its newest messages; older ones are added above, a step at a time, as
 * the reader scrolls up, with the view kept on the entry it showed. Every message is thus reachable
 * by scrolling, and drawn once. A new list (another channel, a loaded history) and new messages at the
 * end (which the list scrolls to) start again from the newest messages.
 */
export function useShownRange(messages: readonly Message[], listRef: RefObject<HTMLElement | null>): ShownRange {
  // A new list has a new first message (object): lists are only ever replaced or appended to.
  const [range, setRange] = useState(() => ({
    first: messages[0] as Message | undefined,
    length: messages.length,
    start: Math.max(0, messages.length - FIRST_SHOWN),
  }));
  let { start } = range;
  // New messages at the end scroll the list to them, so what was drawn far above is left again: a
  // burst of live messages draws no more entries than a freshly opened channel.
  if (messages[0] !== range.first || messages.length > range.length) {
    start =
      messages[0] !== range.first
        ? Math.max(0, messages.length - FIRST_SHOWN)
        : Math.max(start, messages.length - FIRST_SHOWN);
    setRange({ first: messages[0], length: messages.length, start });
  }

  // Keeps the entry in view where it was when older ones were added above it.
  const heightBefore = useRef<number | null>(null);
  useLayoutEffect(() => {
    const element = listRef.current;
    if (heightBefore.current === null || !element) return;
    element.scrollTop += element.scrollHeight - heightBefore.current;
    heightBefore.current = null;
  }, [range.start, listRef]);

  const onScroll = useCallback(() => {
    const element = listRef.current;
    if (!element || element.scrollTop > NEAR_TOP_PX) return;
    setRange((current) => {
      if (current.start === 0) return current;
      heightBefore.current = element.scrollHeight;
      return { ...current, start: Math.max(0, current.start - SHOWN_STEP) };
    });
  }, [listRef]);

  return { shown: start === 0 ? messages : messages.slice(start), olderHidden: start > 0, onScroll };
}
