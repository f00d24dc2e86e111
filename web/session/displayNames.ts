// How users are named on screen. Lengths and positions are UTF-16 code units, as the webview counts.
import type { User } from "./user";

/** ivan_petrov -> Ivan Petrov; blank -> "User"; separators only -> "". */
export function prettifyLogin(login: string): string {
  const trimmed = login.trim();
  if (trimmed === "") return "User";
  return trimmed
    .split(/[\s._-]+/)
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1).toLowerCase())
    .join(" ");
}

export function displayName(user: User): string {
  const chosen = typeof user.display_name === "string" ? user.display_name.trim() : "";
  return chosen !== "" ? chosen : prettifyLogin(user.login);
}

/** The one or two letters of an avatar without a picture. */
export function initials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  const letters = words.length >= 2 ? words[0].charAt(0) + words[1].charAt(0) : name.slice(0, 2);
  const result = letters.toUpperCase();
  return result === "" ? "?" : result;
}
