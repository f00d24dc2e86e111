// The pure rules behind profile changes: what is sent, what counts as a change, which text a failure shows.
import { isUserReply } from "../api";
import type { AccountProfile, Achievement, User } from "../api";
import { displayName } from "../session";
import { isBannerLink } from "./banner";

export const BIO_MAX_LENGTH = 190;

export const LOAD_FAILED_TEXT = "Не удалось загрузить профиль";
export const NAME_SAVE_FAILED_TEXT = "Не удалось сохранить имя";
export const AVATAR_READ_FAILED_TEXT = "Не удалось прочитать фото";
export const BANNER_READ_FAILED_TEXT = "Не удалось обработать баннер";
export const AVATAR_SAVE_FAILED_TEXT = "Не удалось загрузить фото";
export const EDIT_SAVE_FAILED_TEXT = "Не удалось сохранить профиль";
export const LINK_REFUSED_TEXT = "Ссылка должна начинаться с http:// или https://";

/**
 * The user a change request answered. A reply without a body or with something that is not a user
 * record is that step's failure: storing it would sign the UI in as `undefined`.
 */
export function changedUser(reply: unknown): User {
  if (!isUserReply(reply)) throw new Error("");
  return reply;
}

/** What the name field shows for a user: the stored name as it is, or the name the UI shows instead. */
export function nameDraftFor(user: User): string {
  return typeof user.display_name === "string" ? user.display_name : displayName(user);
}

/** The display name to send for a draft, or undefined when it equals the stored one. */
export function displayNameToSend(draft: string, stored: string | null | undefined): string | null | undefined {
  const trimmed = draft.trim();
  const value = trimmed === "" ? null : trimmed;
  return value === (stored ?? null) ? undefined : value;
}

/** The first `max` UTF-16 units, one fewer when the cut would split a surrogate pair. */
export function cutToUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? max - 1 : max);
}

export function bioToSend(draft: string): string | null {
  const trimmed = draft.trim();
  return trimmed === "" ? null : cutToUnits(trimmed, BIO_MAX_LENGTH);
}

export type EditSaveDecision =
  | { kind: "refuse"; error: string }
  | { kind: "unchanged" }
  | { kind: "send"; bio: string | null; banner: string | null };

/** The edit dialog's save rule: a non-empty link wins over the chosen banner; nothing is sent for no change. */
export function decideEditSave(
  drafts: { bio: string; banner: string | null; bannerUrl: string },
  current: { bio: string | null; banner: string | null },
): EditSaveDecision {
  let banner = drafts.banner;
  const link = drafts.bannerUrl.trim();
  if (link !== "") {
    if (!isBannerLink(link)) return { kind: "refuse", error: LINK_REFUSED_TEXT };
    banner = link;
  }
  const bio = bioToSend(drafts.bio);
  if (bio === current.bio && banner === current.banner) return { kind: "unchanged" };
  return { kind: "send", bio, banner };
}

export function achievementsOf(profile: AccountProfile | null): Achievement[] {
  return profile && Array.isArray(profile.achievements) ? profile.achievements : [];
}

/** Unlocked when the date is set: neither null, missing nor empty text. */
export function isUnlocked(achievement: Achievement): boolean {
  const at: unknown = achievement.unlocked_at;
  return at !== null && at !== undefined && at !== "";
}

/** The loaded profile's bio or banner when it has one, else the user's; null when neither has it. */
export function shownField(profile: AccountProfile | null, user: User, field: "bio" | "banner_url"): string | null {
  const fromProfile = profile?.[field];
  if (fromProfile !== undefined && fromProfile !== null) return fromProfile;
  return user[field] ?? null;
}
