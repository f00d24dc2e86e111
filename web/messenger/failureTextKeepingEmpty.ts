import { failureMessage } from "../api";

/**
 * The text the chat shows for a failure: its own message (an empty one stays empty, so the view can show
 * nothing), else the step's fixed text.
 */
export function failureTextKeepingEmpty(failure: unknown, fallback: string): string {
  return failureMessage(failure) ?? fallback;
}
