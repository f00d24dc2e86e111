import { DRAG_REGION_ATTRIBUTE, isDesktop } from "../../api";

/**
 * Whether the host's drag handling takes this press: a primary-button press directly on a marked drag
 * region inside the host. Such a press moves the window; it is not a press "outside" an open pop-up.
 */
export function startsWindowDrag(event: MouseEvent): boolean {
  if (event.button !== 0 || !isDesktop()) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  const mark = target.getAttribute(DRAG_REGION_ATTRIBUTE);
  return mark === "" || mark === "true";
}
