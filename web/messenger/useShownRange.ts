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
 * end (which the list scrolls to) start again from the newest messages. Once every message of the list
 * is drawn, a scroll near the top calls `onTopReached`; older messages it puts in front of the list
 * are drawn above the entry in view.
 */
export function useShownRange(
  messages: readonly Message[],
  listRef: RefObject<HTMLElement | null>,
  onTopReached?: () => void,
): ShownRange {
  // A new list has a new first message (object): lists are replaced, appended to, or given older
  // messages in front of the ones they held.
  const [range, setRange] = useState(() => ({
    first: messages[0] as Message | undefined,
    length: messages.length,
    start: Math.max(0, messages.length - FIRST_SHOWN),
    // Whether the last change drew older entries above the ones in view.
    grewAbove: false,
  }));
  let { start } = range;
  // The list's height before older entries were asked for, to keep the entry in view where it was.
  const heightBefore = useRef<number | null>(null);
  // New messages at the end scroll the list to them, so what was drawn far above is left again: a
  // burst of live messages draws no more entries than a freshly opened channel.
  if (messages[0] !== range.first || messages.length > range.length) {
    const prepended = messages.length - range.length;
    const grewAbove =
      range.first !== undefined && messages[0] !== range.first && prepended > 0 && messages[prepended] === range.first;
    if (grewAbove) {
      // Older messages in front: what was drawn stays, and the new ones are drawn above it.
      start = Math.max(0, range.start + prepended - SHOWN_STEP);
    } else {
      start =
        messages[0] !== range.first
          ? Math.max(0, messages.length - FIRST_SHOWN)
          : Math.max(start, messages.length - FIRST_SHOWN);
    }
    setRange({ first: messages[0], length: messages.length, start, grewAbove });
  }

  // Keeps the entry in view where it was when older ones were added above it.
  useLayoutEffect(() => {
    const element = listRef.current;
    const before = heightBefore.current;
    heightBefore.current = null;
    if (before === null || !element || !range.grewAbove) return;
    element.scrollTop += element.scrollHeight - before;
  }, [range, listRef]);

  const onScroll = useCallback(() => {
    const element = listRef.current;
    if (!element || element.scrollTop > NEAR_TOP_PX) return;
    heightBefore.current = element.scrollHeight;
    if (range.start === 0) {
      onTopReached?.();
      return;
    }
    setRange((current) => ({ ...current, start: Math.max(0, current.start - SHOWN_STEP), grewAbove: true }));
  }, [listRef, range.start, onTopReached]);

  return { shown: start === 0 ? messages : messages.slice(start), olderHidden: start > 0, onScroll };
}
