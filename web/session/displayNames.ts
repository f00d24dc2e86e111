// How users are named on screen. Lengths and positions are UTF-16 code units, as the webview counts; initials
// are whole characters.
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

/**
 * The characters a reader sees: grapheme clusters where the engine can split them (an emoji with its
 * modifiers, a flag, a letter with its accents), else code points, so a surrogate pair is never cut.
 */
function visibleCharacters(text: string): string[] {
  if (typeof Intl !== "undefined" && typeof Intl.Segmenter === "function") {
    return Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (s) => s.segment);
  }
  return Array.from(text);
}

/** The one or two letters of an avatar without a picture. */
export function initials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  const first = (text: string) => visibleCharacters(text)[0] ?? "";
  const letters = words.length >= 2 ? first(words[0]) + first(words[1]) : visibleCharacters(name).slice(0, 2).join("");
  const result = letters.toUpperCase();
  return result === "" ? "?" : result;
}
