export { statusOptions, normalizeStatus, statusLabel, normalizeUser, mergeProfile, sameUser } from "./user";
export type { User, UserStatus, StatusOption } from "./user";
export { prettifyLogin, displayName, initials } from "./displayNames";
export {
  readRememberMe,
  chooseStorage,
  saveSession,
  persistUser,
  getStoredToken,
  loadStoredUser,
  clearSession,
} from "./sessionStore";
export { translateAuthError } from "./translateAuthError";
export { useSession, sessionRetryDelayMs, SESSION_CHECK_LIMIT_MS } from "./useSession";
export type { Session } from "./useSession";
export { AuthScreen } from "./AuthScreen";
export type { AuthScreenProps } from "./AuthScreen";
