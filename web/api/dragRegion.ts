import { DRAG_REGION_ATTRIBUTE } from "./bridge";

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
