import { useLayoutEffect, useRef } from "react";
import type { RefObject } from "react";

/**
 * A ref that holds the value of the last committed render, for callbacks and timers that outlive the
 * render that made them. Written after the commit (never during render), before any effect of the same
 * commit runs.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
