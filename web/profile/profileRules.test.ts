import { describe, expect, it } from "vitest";
import { bioToSend, cutToUnits, decideEditSave } from "./profileRules";

describe("cutToUnits", () => {
  it.each([
    ["short", 5, "short"],
    ["abcdef", 3, "abc"],
    // A pair that would be split loses both halves; one that ends at the limit stays whole.
    ["ab😀c", 3, "ab"],
    ["ab😀c", 4, "ab😀"],
    ["😀😀", 3, "😀"],
    ["a".repeat(188) + "😀", 190, "a".repeat(188) + "😀"],
  ])("%j cut to %i", (text, max, expected) => {
    expect(cutToUnits(text, max)).toBe(expected);
  });
});

describe("bioToSend", () => {
  it.each([
    ["", null],
    [" \n\t ", null],
    ["  hi  ", "hi"],
    [" " + "x".repeat(200), "x".repeat(190)],
  ])("%j -> %j", (draft, expected) => {
    expect(bioToSend(draft)).toBe(expected);
  });
});

describe("decideEditSave", () => {
  const current = { bio: "me", banner: "https://a.test/x.png" };
  it.each([
    [{ bio: "me", banner: "https://a.test/x.png", bannerUrl: "https://a.test/x.png" }, { kind: "unchanged" }],
    [
      { bio: "me", banner: null, bannerUrl: "ftp://a.test/x.png" },
      { kind: "refuse", error: "Ссылка должна начинаться с http:// или https://" },
    ],
    [
      { bio: "me", banner: "preset:rose", bannerUrl: "" },
      { kind: "send", bio: "me", banner: "preset:rose" },
    ],
    [
      { bio: "", banner: "https://a.test/x.png", bannerUrl: "" },
      { kind: "send", bio: null, banner: "https://a.test/x.png" },
    ],
  ])("%o", (drafts, expected) => {
    expect(decideEditSave(drafts, current)).toEqual(expected);
  });
});
