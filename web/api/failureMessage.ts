import { isRecord } from "./jsonRecord";

/** A failure's own message: an error's, or the text `message` of any record; none when it carries no text. */
export function failureMessage(failure: unknown): string | null {
  return isRecord(failure) && typeof failure.message === "string" ? failure.message : null;
}

/** What a step shows when it fails: the failure's own message, or the step's fixed text when that is missing or empty. */
export function nonEmptyFailureText(failure: unknown, fallback: string): string {
  return failureMessage(failure) || fallback;
}

/** The failure's own message, an empty one included (so a view can show nothing), else the step's fixed text. */
export function failureTextKeepingEmpty(failure: unknown, fallback: string): string {
  return failureMessage(failure) ?? fallback;
}
