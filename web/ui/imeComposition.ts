import type { KeyboardEvent as ReactKeyboardEvent } from "react";

/**
 * True while a key press belongs to an input method's composition: the Enter that picks a candidate in
 * a Chinese, Japanese or Korean input method must not send or save. WebKit reports the Enter that ends
 * a composition with isComposing already false, but with the key code 229 that marks composition keys.
 */
export function isImeComposing(event: KeyboardEvent | ReactKeyboardEvent): boolean {
  const native = "nativeEvent" in event ? event.nativeEvent : event;
  return native.isComposing || native.keyCode === 229;
}
