/**
 * The text shown for a failure: its own message when it is an error object, else the step's fixed text.
 * An error object with an empty message stays empty, so callers can decide to show nothing.
 */
export function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error ? failure.message : fallback;
}
