import type { AccountProfile, User } from "../../api";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Everything that shows a user needs a login text; a reply without one would blank the view, so such
// replies are handled as failed requests.

export function isAccountProfile(value: unknown): value is AccountProfile {
  return isRecord(value) && typeof value.login === "string" && value.login !== "";
}

export function isUserReply(value: unknown): value is User {
  return isRecord(value) && typeof value.login === "string" && value.login !== "";
}
