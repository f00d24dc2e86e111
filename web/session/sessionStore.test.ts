import { describe, expect, it } from "vitest";
import {
  chooseStorage,
  clearSession,
  getStoredToken,
  loadStoredUser,
  persistUser,
  readRememberMe,
  saveSession,
} from "./sessionStore";
import type { User } from "./user";

const user: User = {
  id: 1,
  login: "ann",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: "hi",
  status: "idle",
};

function snapshot(storage: Storage): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i) as string;
    out[key] = storage.getItem(key) as string;
  }
  return out;
}

describe("readRememberMe", () => {
  it.each<[string, Record<string, string>, boolean]>([
    ["first start", {}, false],
    ["no flag but a local token", { tarvo_token: "" }, true],
    ["flag false wins over a token", { tarvo_remember_me: "false", tarvo_token: "t" }, false],
    ["flag true", { tarvo_remember_me: "true" }, true],
    ["flag TRUE", { tarvo_remember_me: "TRUE" }, false],
    ["flag 1", { tarvo_remember_me: "1" }, false],
  ])("%s -> %s", (_name, local, expected) => {
    for (const [k, v] of Object.entries(local)) localStorage.setItem(k, v);
    expect(readRememberMe()).toBe(expected);
    expect(chooseStorage()).toBe(expected ? localStorage : sessionStorage);
  });
});

describe("saveSession", () => {
  it.each<[string, boolean, Record<string, string>, Record<string, string>]>([
    ["remembered", true, { tarvo_remember_me: "true", tarvo_token: "new", tarvo_user: JSON.stringify(user) }, {}],
    ["this run only", false, { tarvo_remember_me: "false" }, { tarvo_token: "new", tarvo_user: JSON.stringify(user) }],
  ])("%s replaces any earlier session in both storages", (_name, remember, local, session) => {
    localStorage.setItem("tarvo_token", "old");
    localStorage.setItem("tarvo_user", "{}");
    sessionStorage.setItem("tarvo_token", "old");
    sessionStorage.setItem("tarvo_user", "{}");
    saveSession("new", user, remember);
    expect(snapshot(localStorage)).toEqual(local);
    expect(snapshot(sessionStorage)).toEqual(session);
  });

  it("stores a backend user as given and reads it back normalised", () => {
    const fromBackend = { id: 2, login: "bob", status: "busy", extra: true } as unknown as User;
    saveSession("t", fromBackend, true);
    expect(localStorage.getItem("tarvo_user")).toBe('{"id":2,"login":"bob","status":"busy","extra":true}');
    expect(loadStoredUser()).toEqual({
      id: 2,
      login: "bob",
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: "online",
    });
  });
});

describe("clearSession and persistUser", () => {
  it("clears token and user everywhere but keeps the last choice", () => {
    saveSession("t", user, false);
    localStorage.setItem("tarvo_token", "stray");
    clearSession();
    expect(snapshot(localStorage)).toEqual({ tarvo_remember_me: "false" });
    expect(snapshot(sessionStorage)).toEqual({});
    expect(readRememberMe()).toBe(false);
    expect(getStoredToken()).toBeNull();
  });

  it.each<[string, boolean]>([
    ["remembered session", true],
    ["session for this run", false],
  ])("rewrites only the user of a %s", (_name, remember) => {
    saveSession("t", user, remember);
    persistUser({ ...user, status: "dnd" });
    const storage = remember ? localStorage : sessionStorage;
    const other = remember ? sessionStorage : localStorage;
    expect(JSON.parse(storage.getItem("tarvo_user") as string).status).toBe("dnd");
    expect(storage.getItem("tarvo_token")).toBe("t");
    expect(other.getItem("tarvo_user")).toBeNull();
  });

  it("writes into local storage when there is no flag but a local token", () => {
    localStorage.setItem("tarvo_token", "t");
    persistUser(user);
    expect(localStorage.getItem("tarvo_user")).toBe(JSON.stringify(user));
  });
});

describe("reading back", () => {
  it("takes the token from session storage first, an empty entry included", () => {
    localStorage.setItem("tarvo_token", "local");
    expect(getStoredToken()).toBe("local");
    sessionStorage.setItem("tarvo_token", "");
    expect(getStoredToken()).toBe("");
  });

  it.each<[string, string | null]>([
    ["no JSON", "{oops"],
    ["JSON null", "null"],
    ["no login", '{"id":1}'],
    ["empty text", ""],
    ["absent", null],
  ])("loadStoredUser gives null for %s and leaves the entry", (_name, stored) => {
    if (stored !== null) localStorage.setItem("tarvo_user", stored);
    expect(loadStoredUser()).toBeNull();
    expect(localStorage.getItem("tarvo_user")).toBe(stored);
  });

  it("prefers the user in session storage", () => {
    localStorage.setItem("tarvo_user", JSON.stringify({ id: 1, login: "local" }));
    sessionStorage.setItem("tarvo_user", JSON.stringify({ id: 2, login: "session" }));
    expect(loadStoredUser()?.login).toBe("session");
  });
});
