import { useCallback, useLayoutEffect, useRef } from "react";
import type { RefObject } from "react";

// How near its end (in pixels) a list counts as showing its newest entry: the list's bottom padding,
// fractions of a pixel and a rounded scroll position must not count as the reader having scrolled up.
const AT_NEWEST_PX = 40;

/**
 * Keeps a scrolling list that shows its newest entry at it when the list's box changes size: a narrower
 * window wraps the entries onto more lines, and without this the newest ones would slip below the fold.
 * A list the reader has scrolled up stays where it is. Answers the list's scroll handler.
 */
export function useStickToNewest(listRef: RefObject<HTMLElement | null>): () => void {
  const atNewest = useRef(true);
  // The box size the reading of `atNewest` belongs to: a scroll that comes with a new size (the browser
  // keeping some entry in place) is the resize's doing, not the reader's.
  const size = useRef({ width: -1, height: -1 });

  const onScroll = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    if (
      size.current.width >= 0 &&
      (list.clientWidth !== size.current.width || list.clientHeight !== size.current.height)
    )
      return;
    atNewest.current = list.scrollHeight - list.scrollTop - list.clientHeight <= AT_NEWEST_PX;
  }, [listRef]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver !== "function") return;
    // Taken now, not at the first observation: a busy page may deliver that together with a resize,
    // after the scroll event the resize caused.
    size.current = { width: list.clientWidth, height: list.clientHeight };
    const observer = new ResizeObserver(() => {
      size.current = { width: list.clientWidth, height: list.clientHeight };
      if (atNewest.current) list.scrollTop = list.scrollHeight;
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [listRef]);

  return onScroll;
}
