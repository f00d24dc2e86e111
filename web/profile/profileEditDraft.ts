import { isBannerLink } from "./banner";

/** The edit dialog: whether it is open, and the bio and banner as the user has them so far. */
export interface ProfileEditDraft {
  open: boolean;
  bio: string;
  /** The chosen banner: a preset, a cropped picture, or none. */
  banner: string | null;
  /** The link typed for the banner; a non-empty one wins over `banner` at save. */
  bannerUrl: string;
}

export type ProfileEditMove =
  /** The dialog opens on what the profile shows now. */
  | { type: "opened"; bio: string | null; banner: string | null }
  | { type: "bioTyped"; text: string }
  /** A preset, a cropped picture or none: it replaces any typed link. */
  | { type: "bannerChosen"; banner: string | null }
  | { type: "bannerUrlTyped"; text: string }
  /** Closed by the user or by a save that went through; the drafts stay until the next opening. */
  | { type: "closed" };

export const CLOSED_EDIT: ProfileEditDraft = { open: false, bio: "", banner: null, bannerUrl: "" };

export function moveProfileEdit(draft: ProfileEditDraft, move: ProfileEditMove): ProfileEditDraft {
  switch (move.type) {
    case "opened":
      return {
        open: true,
        bio: move.bio ?? "",
        banner: move.banner,
        bannerUrl: move.banner !== null && isBannerLink(move.banner) ? move.banner : "",
      };
    case "bioTyped":
      return { ...draft, bio: move.text };
    case "bannerChosen":
      return { ...draft, banner: move.banner, bannerUrl: "" };
    case "bannerUrlTyped":
      return { ...draft, bannerUrl: move.text };
    case "closed":
      return { ...draft, open: false };
  }
}
