import { useEffect } from "react";
import type { RefObject } from "react";
import { useLatest } from "../hooks";

/**
 * While open, closes a pop-up on a mouse-down that reaches the document from outside its root and,
 * when asked, on "Escape". A press that drags the window by the title bar never reaches the document:
 * the host's drag handling keeps it. Listeners exist only while open.
 */
export function useDismiss(
  open: boolean,
  rootRef: RefObject<HTMLElement | null>,
  close: () => void,
  closeOnEscape: boolean,
): void {
  const closeRef = useLatest(close);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      const root = rootRef.current;
      if (root && event.target instanceof Node && root.contains(event.target)) return;
      closeRef.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    document.addEventListener("mousedown", onMouseDown);
    if (closeOnEscape) document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open, closeOnEscape, rootRef, closeRef]);
}
