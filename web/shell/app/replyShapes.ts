import type { AccountProfile, User } from "../../api";
import { isRecord } from "../../api/jsonRecord";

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
