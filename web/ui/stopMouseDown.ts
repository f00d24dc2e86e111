import type { MouseEvent } from "react";

/**
 * Keeps a press on a control away from the host's drag handling and from the document-level
 * outside-press listeners of open pop-ups.
 */
export function stopMouseDown(event: MouseEvent): void {
  event.stopPropagation();
}
