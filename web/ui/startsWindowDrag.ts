import { DRAG_REGION_ATTRIBUTE, isDesktop } from "../api";

// The host's drag script leaves a press on a control alone even when the control is marked.
const CONTROL_SELECTOR = 'a[href], button, input, select, textarea, [role="button"]';

/** Whether the host's drag script takes a primary press on this element: a marked drag region itself. */
export function isDragRegionTarget(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.getAttribute(DRAG_REGION_ATTRIBUTE) === "true" &&
    !target.matches(CONTROL_SELECTOR)
  );
}

/**
 * Whether the host's drag handling takes this press: a primary-button press directly on a marked drag
 * region inside the host. Such a press moves the window; it is not a press "outside" an open pop-up.
 */
export function startsWindowDrag(event: MouseEvent): boolean {
  return event.button === 0 && isDesktop() && isDragRegionTarget(event.target);
}
