// The backend's answers are trusted for their types only after these checks: a reply without a body
// resolves to nothing, and a live frame is any JSON the socket happened to carry.
import { isRecord } from "./jsonRecord";
import type { AccountProfile, AuthResponse, Message, User } from "./types";

// Everything that shows a user needs a login text; a reply without one would blank the view, so such
// replies are handled as failed requests.
function hasLogin(value: unknown): boolean {
  return isRecord(value) && typeof value.login === "string" && value.login !== "";
}

export function isAccountProfile(value: unknown): value is AccountProfile {
  return hasLogin(value);
}

export function isUserReply(value: unknown): value is User {
  return hasLogin(value);
}

/**
 * A sign-in or registration answer that can become a session: a non-empty token and a user record.
 * Anything less would store "undefined" as the session.
 */
export function isSessionReply(value: unknown): value is AuthResponse {
  return isRecord(value) && typeof value.token === "string" && value.token !== "" && isRecord(value.user);
}

/** True for a record that can be shown and cached as a message. */
export function isMessage(value: unknown): value is Message {
  return (
    isRecord(value) &&
    typeof value.id === "number" &&
    typeof value.channel_id === "number" &&
    typeof value.user_login === "string" &&
    typeof value.body === "string" &&
    typeof value.created_at === "string"
  );
}

/** A reply that is no list (204, an empty body) reads as an empty list. */
export function listReply<T>(reply: T[] | undefined | null | unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}
