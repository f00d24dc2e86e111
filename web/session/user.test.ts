import { describe, expect, it } from "vitest";
import type { AccountProfile } from "../api";
import { mergeProfile, normalizeStatus, normalizeUser, sameUser, statusLabel, statusOptions, type User } from "./user";

const ann: User = {
  id: 1,
  login: "ann",
  display_name: "Ann",
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

describe("statuses", () => {
  it("offers the four statuses in menu order with their labels", () => {
    expect(statusOptions.map((o) => [o.value, o.label])).toEqual([
      ["online", "В сети"],
      ["idle", "Не активен"],
      ["dnd", "Не беспокоить"],
      ["invisible", "Невидимый"],
    ]);
  });

  it.each<[unknown, string, string]>([
    ["dnd", "dnd", "Не беспокоить"],
    ["idle", "idle", "Не активен"],
    ["invisible", "invisible", "Невидимый"],
    ["Online", "online", "В сети"],
    ["away", "online", "В сети"],
    [null, "online", "В сети"],
    [undefined, "online", "В сети"],
    [2, "online", "В сети"],
  ])("%j normalises to %s and reads %s", (value, status, label) => {
    expect(normalizeStatus(value)).toBe(status);
    expect(statusLabel(value)).toBe(label);
  });
});

describe("normalizeUser", () => {
  it.each<[string, unknown]>([
    ["null", null],
    ["a number", 5],
    ["a list", [1, "ann"]],
    ["no id", { login: "ann" }],
    ["id 0", { id: 0, login: "ann" }],
    ["id false", { id: false, login: "ann" }],
    ["empty id", { id: "", login: "ann" }],
    ["empty login", { id: 1, login: "" }],
    ["login null", { id: 1, login: null }],
    ["login 0", { id: 1, login: 0 }],
  ])("gives null for %s", (_name, raw) => {
    expect(normalizeUser(raw)).toBeNull();
  });

  it("converts id and login, keeps texts verbatim, defaults the rest and drops extra fields", () => {
    expect(
      normalizeUser({
        id: "7",
        login: 5,
        display_name: "",
        avatar_url: " x ",
        bio: undefined,
        status: "Online",
        token: "t",
      }),
    ).toEqual({
      id: 7,
      login: "5",
      display_name: "",
      avatar_url: " x ",
      banner_url: null,
      bio: null,
      status: "online",
    });
  });

  it("keeps a valid status and gives exactly seven fields", () => {
    const user = normalizeUser({ id: 3, login: "bob", status: "dnd", extra: 1 });
    expect(user?.status).toBe("dnd");
    expect(Object.keys(user ?? {})).toEqual([
      "id",
      "login",
      "display_name",
      "avatar_url",
      "banner_url",
      "bio",
      "status",
    ]);
  });
});

describe("mergeProfile and sameUser", () => {
  const profile: AccountProfile = {
    login: "ann",
    display_name: "Ann",
    avatar_url: null,
    banner_url: null,
    bio: null,
    status: "busy",
    registered_at: "2025-01-01T00:00:00.000Z",
    messages_sent: 3,
    friends_count: 1,
    achievements: [],
  };

  it("keeps the held id, normalises the status and leaves out profile-only fields", () => {
    const merged = mergeProfile({ ...ann, id: 42 }, { ...profile, status: "busy" });
    expect(merged).toEqual({ ...ann, id: 42, status: "online" });
    expect(Object.keys(merged)).not.toContain("registered_at");
  });

  it("leaves a field the profile lacks missing, so the merged user replaces the held one", () => {
    const { bio: _bio, ...withoutBio } = profile;
    const merged = mergeProfile(ann, withoutBio as AccountProfile);
    expect("bio" in merged).toBe(false);
    expect(sameUser(ann, merged)).toBe(false);
  });

  it.each<[string, Partial<User> | null, boolean]>([
    ["only the id differs", { id: 99 }, true],
    ["display name null vs empty", { display_name: "" }, false],
    ["status differs", { status: "idle" }, false],
    ["avatar differs", { avatar_url: "a.png" }, false],
    ["bio missing vs null", null, false],
  ])("%s -> %s", (_name, change, expected) => {
    const other: User = change === null ? (({ bio: _b, ...rest }) => rest as User)(ann) : { ...ann, ...change };
    expect(sameUser(ann, other)).toBe(expected);
    expect(sameUser(other, ann)).toBe(expected);
  });
});
