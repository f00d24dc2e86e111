// The client reads the session token itself at every call: session storage first, then local storage.
// The session module is the only writer of this key.
export const TOKEN_KEY = "tarvo_token";

export function readStoredToken(): string | null {
  const fromSession = sessionStorage.getItem(TOKEN_KEY);
  if (fromSession !== null) return fromSession;
  return localStorage.getItem(TOKEN_KEY);
}
