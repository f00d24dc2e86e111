// The signed-in session in the webview's storage. Token and user lie together in local storage (a
// remembered session) or session storage (this run only); the remember-me flag always lies in local
// storage and outlives sign-out, so the sign-in screen starts with the last choice.
import { readStoredToken, TOKEN_KEY } from "../api";
import { normalizeUser, type User } from "./user";

const USER_KEY = "tarvo_user";
const REMEMBER_KEY = "tarvo_remember_me";

export function readRememberMe(): boolean {
  const flag = localStorage.getItem(REMEMBER_KEY);
  if (flag !== null) return flag === "true";
  return localStorage.getItem(TOKEN_KEY) !== null;
}

export function chooseStorage(remember?: boolean): Storage {
  return (remember ?? readRememberMe()) ? localStorage : sessionStorage;
}

export function clearSession(): void {
  for (const storage of [localStorage, sessionStorage]) {
    storage.removeItem(TOKEN_KEY);
    storage.removeItem(USER_KEY);
  }
}

/** Stores a new session; the user goes in as handed over (a backend reply stays unnormalised). */
export function saveSession(token: string, user: User, remember: boolean): void {
  clearSession();
  localStorage.setItem(REMEMBER_KEY, remember ? "true" : "false");
  const storage = chooseStorage(remember);
  storage.setItem(TOKEN_KEY, token);
  storage.setItem(USER_KEY, JSON.stringify(user));
}

export function persistUser(user: User): void {
  chooseStorage().setItem(USER_KEY, JSON.stringify(user));
}

/** Session storage first, then local storage: the same reading the API client makes per request. */
export function getStoredToken(): string | null {
  return readStoredToken();
}

/** The stored user, normalised; null for none or anything unreadable (the entry is left in place). */
export function loadStoredUser(): User | null {
  try {
    const fromSession = sessionStorage.getItem(USER_KEY);
    const text = fromSession !== null ? fromSession : localStorage.getItem(USER_KEY);
    if (text === null || text === "") return null;
    return normalizeUser(JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}
