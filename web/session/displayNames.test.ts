import { afterEach, describe, expect, it, vi } from "vitest";
import { displayName, initials, prettifyLogin } from "./displayNames";
import type { User } from "./user";

describe("prettifyLogin", () => {
  it.each([
    ["ivan_petrov", "Ivan Petrov"],
    ["JOHN.DOE-smith", "John Doe Smith"],
    ["mIxEd", "Mixed"],
    ["a.b_c-d e", "A B C D E"],
    ["_x_", "X"],
    ["__", ""],
    ["", "User"],
    ["   ", "User"],
    ["\u00a0ann\u2003lee\n", "Ann Lee"],
    ["ёлка_Иван", "Ёлка Иван"],
  ])("%j -> %j", (login, expected) => {
    expect(prettifyLogin(login)).toBe(expected);
  });
});

describe("displayName", () => {
  const user = (display_name: string | null | undefined): User =>
    ({ id: 1, login: "anna_k", display_name, avatar_url: null, banner_url: null, bio: null, status: "online" }) as User;

  it.each<[string | null | undefined, string]>([
    ["  Anna  ", "Anna"],
    ["   ", "Anna K"],
    ["", "Anna K"],
    [null, "Anna K"],
    [undefined, "Anna K"],
  ])("%j -> %j", (name, expected) => {
    expect(displayName(user(name))).toBe(expected);
  });
});

describe("initials", () => {
  it.each([
    ["Anna Maria Smith", "AM"],
    ["anna", "AN"],
    ["a", "A"],
    ["", "?"],
    ["иван петров", "ИП"],
    ["  bob   lee ", "BL"],
    // Whole characters, never half of one.
    ["😀 Smile", "😀S"],
    ["😀", "😀"],
    ["😀😎", "😀😎"],
    ["👩‍💻 Dev", "👩‍💻D"],
    ["👍🏽 ok", "👍🏽O"],
    ["🇷🇺 Россия", "🇷🇺Р"],
    ["🇷🇺🇫🇮", "🇷🇺🇫🇮"],
    ["e\u0301mile zola", "E\u0301Z"],
    ["𝒜lice 𝒷ob", "𝒜𝒷"],
    // Right-to-left names keep their logical order.
    ["שרה כהן", "שכ"],
    ["محمد علي", "مع"],
  ])("%j -> %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  describe("without grapheme segmentation", () => {
    afterEach(() => vi.unstubAllGlobals());

    it.each([
      ["😀 Smile", "😀S"],
      ["𝒜lice", "𝒜L"],
      ["анна", "АН"],
    ])("%j -> %j by code points", (name, expected) => {
      vi.stubGlobal("Intl", { ...Intl, Segmenter: undefined });
      expect(initials(name)).toBe(expected);
    });
  });
});
