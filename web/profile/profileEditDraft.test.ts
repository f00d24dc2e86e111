import { describe, expect, it } from "vitest";
import { CLOSED_EDIT, moveProfileEdit } from "./profileEditDraft";
import type { ProfileEditDraft, ProfileEditMove } from "./profileEditDraft";

const picture = "data:image/png;base64,AAAA";
const link = "https://example.org/banner.png";
const typing: ProfileEditDraft = { open: true, bio: "hi", banner: "preset:aurora", bannerUrl: "" };

// [what happens, from, move, to]
const moves: [string, ProfileEditDraft, ProfileEditMove, ProfileEditDraft][] = [
  [
    "opening shows the profile's bio and chosen banner, with no link typed",
    CLOSED_EDIT,
    { type: "opened", bio: "about me", banner: "preset:aurora" },
    { open: true, bio: "about me", banner: "preset:aurora", bannerUrl: "" },
  ],
  [
    "opening on a linked banner shows the link in its field",
    CLOSED_EDIT,
    { type: "opened", bio: null, banner: link },
    { open: true, bio: "", banner: link, bannerUrl: link },
  ],
  [
    "opening again drops the drafts of the last time",
    { open: false, bio: "unsaved", banner: picture, bannerUrl: "http://old" },
    { type: "opened", bio: "saved", banner: null },
    { open: true, bio: "saved", banner: null, bannerUrl: "" },
  ],
  ["typing the bio changes only the bio", typing, { type: "bioTyped", text: "hello" }, { ...typing, bio: "hello" }],
  [
    "choosing a banner clears a typed link",
    { ...typing, bannerUrl: "https://typed" },
    { type: "bannerChosen", banner: picture },
    { ...typing, banner: picture, bannerUrl: "" },
  ],
  [
    "choosing no banner clears it",
    typing,
    { type: "bannerChosen", banner: null },
    { ...typing, banner: null, bannerUrl: "" },
  ],
  [
    "a cropped banner lands while the dialog is closed",
    { ...typing, open: false },
    { type: "bannerChosen", banner: picture },
    { ...typing, open: false, banner: picture },
  ],
  [
    "typing a link keeps the chosen banner",
    typing,
    { type: "bannerUrlTyped", text: link },
    { ...typing, bannerUrl: link },
  ],
  ["closing keeps the drafts", typing, { type: "closed" }, { ...typing, open: false }],
];

describe("the profile edit dialog", () => {
  it.each(moves)("%s", (_what, from, move, to) => {
    expect(moveProfileEdit(from, move)).toEqual(to);
  });
});
