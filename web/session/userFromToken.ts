import { normalizeUser } from "./user";
import type { User } from "./user";

/** Bytes of a Base64url text (the JWT alphabet, padding optional); throws on a malformed text. */
function decodeBase64Url(text: string): Uint8Array {
  const base64 = text.replace(/=+$/, "").replace(/-/g, "+").replace(/_/g, "/");
  const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

/**
 * The user carried in a JSON Web Token's payload, or null when there is none to read. The signature is
 * not checked: the backend checks it on every call, this only fills the view before the profile arrives.
 */
export function userFromToken(token: string | null): User | null {
  if (!token) return null;
  const segment = token.split(".")[1] ?? "";
  try {
    const json = new TextDecoder("utf-8", { fatal: true }).decode(decodeBase64Url(segment));
    return normalizeUser(JSON.parse(json) as unknown);
  } catch {
    return null;
  }
}
