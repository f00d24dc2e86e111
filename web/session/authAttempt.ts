// What a sign-in or registration attempt does between the click and the error box, apart from the view.
import { createApiClient, failureTextKeepingEmpty, isSessionReply } from "../api";
import { initLocalDb } from "../localdb";
import { saveSession } from "./sessionStore";
import { translateAuthError } from "./translateAuthError";
import type { User } from "./user";

export type AuthMode = "login" | "register";

export const SIGN_IN_FAILED_TEXT = "Не удалось войти";
export const REGISTRATION_FAILED_TEXT = "Не удалось зарегистрироваться";

/** Marks a failure that carries no message of its own, so the flow's default text is shown. */
class SilentFailure {}

export type OnAuthenticated = (token: string, user: User) => unknown;

/** Registration's own checks before anything is sent; the first failing one is the message. */
export function validateRegistration(login: string, password: string, confirmation: string): string | null {
  if (login.trim() === "" || password === "") return "Введите логин и пароль";
  if (password !== confirmation) return "Пароли не совпадают";
  return null;
}

export interface AttemptInput {
  mode: AuthMode;
  login: string;
  password: string;
  remember: boolean;
  onAuthenticated: OnAuthenticated;
}

/**
 * Runs one attempt: the request, then save -> tell the owner -> wait for the local database. Resolves
 * with the text for the error box ("" for none). Steps already done stay done when a later one fails.
 */
export async function runAuthAttempt(input: AttemptInput): Promise<string> {
  const { mode, password, onAuthenticated } = input;
  const login = input.login.trim();
  const remember = mode === "register" ? true : input.remember;
  const fallback = mode === "register" ? REGISTRATION_FAILED_TEXT : SIGN_IN_FAILED_TEXT;
  try {
    const client = createApiClient();
    const answer = mode === "register" ? await client.register(login, password) : await client.login(login, password);
    // A success reply without a usable session counts as a failed attempt.
    if (!isSessionReply(answer)) throw new SilentFailure();
    const { token, user } = answer;
    saveSession(token, user, remember);
    onAuthenticated(token, user);
    await initLocalDb();
    return "";
  } catch (failure) {
    const text = failureTextKeepingEmpty(failure, fallback);
    return translateAuthError(text);
  }
}
