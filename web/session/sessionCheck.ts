/**
 * How far the backend has confirmed the held session:
 * - `none`: no token is held, so there is nothing to confirm;
 * - `restoring`: a stored token was found at start and its first "who am I" has not answered yet;
 * - `unconfirmed`: the backend gave no usable answer (unreachable, a server error, not a profile), so
 *   the session stays and is asked about again;
 * - `confirmed`: the backend answered with the profile, or the session came from a sign-in just now.
 */
export type SessionCheck = "none" | "restoring" | "unconfirmed" | "confirmed";

/** The events that move the check; the session hook decides when each happens. */
export type SessionCheckMove =
  | { type: "signedIn" }
  | { type: "signedOut" }
  /** The backend answered "who am I" with the profile. */
  | { type: "profileAnswered" }
  /** "Who am I" brought no usable answer, and no refusal of the token either. */
  | { type: "noAnswer" };

/** A stored token starts the check; without one there is nothing to restore. */
export function firstSessionCheck(storedToken: string | null): SessionCheck {
  return storedToken ? "restoring" : "none";
}

export function moveSessionCheck(check: SessionCheck, move: SessionCheckMove): SessionCheck {
  switch (move.type) {
    case "signedIn":
      return "confirmed";
    case "signedOut":
      return "none";
    // A late answer for a session that has ended changes nothing.
    case "profileAnswered":
      return check === "none" ? check : "confirmed";
    case "noAnswer":
      return check === "none" ? check : "unconfirmed";
  }
}
