import { useCallback, useRef, useState } from "react";
import type { RefObject } from "react";
import { useDismiss } from "./useDismiss";

export interface Popover<T extends HTMLElement> {
  /** The element that holds the trigger and the pop-up: presses inside it never dismiss. */
  rootRef: RefObject<T | null>;
  open: boolean;
  toggle: () => void;
  close: () => void;
}

/** A pop-up opened by its trigger and dismissed by a press outside its root (and "Escape" when asked). */
export function usePopover<T extends HTMLElement = HTMLDivElement>(closeOnEscape: boolean): Popover<T> {
  const rootRef = useRef<T>(null);
  const [open, setOpen] = useState(false);
  const toggle = useCallback(() => setOpen((was) => !was), []);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, rootRef, close, closeOnEscape);
  return { rootRef, open, toggle, close };
}
