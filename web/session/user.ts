// The user record as the UI holds it, the presence statuses, and the pure operations that normalise,
// merge and compare users.
import { isRecord } from "../api";
import type { AccountProfile, User, UserStatus } from "../api";

export type { User, UserStatus };

export interface StatusOption {
  value: UserStatus;
  label: string;
}

/** The statuses in the order the account menu offers them. */
export const statusOptions: readonly StatusOption[] = [
  { value: "online", label: "В сети" },
  { value: "idle", label: "Не активен" },
  { value: "dnd", label: "Не беспокоить" },
  { value: "invisible", label: "Невидимый" },
];

export function normalizeStatus(value: unknown): UserStatus {
  const option = statusOptions.find((o) => o.value === value);
  return option ? option.value : "online";
}

export function statusLabel(status: unknown): string {
  const option = statusOptions.find((o) => o.value === status);
  return option ? option.label : "В сети";
}

function isAbsentKey(value: unknown): boolean {
  return value === undefined || value === null || value === false || value === 0 || value === "";
}

function textOrNull(value: unknown): string | null {
  return value === undefined || value === null ? null : (value as string);
}

/**
 * A user read back from storage or built from a token payload, or null when the value cannot be a
 * user (no usable id or login). Optional texts are taken over unchanged; missing ones become null.
 */
export function normalizeUser(raw: unknown): User | null {
  if (!isRecord(raw) || isAbsentKey(raw.id) || isAbsentKey(raw.login)) return null;
  return {
    id: Number(raw.id),
    login: String(raw.login),
    display_name: textOrNull(raw.display_name),
    avatar_url: textOrNull(raw.avatar_url),
    banner_url: textOrNull(raw.banner_url),
    bio: textOrNull(raw.bio),
    status: normalizeStatus(raw.status),
  };
}

const profileFields = ["login", "display_name", "avatar_url", "banner_url", "bio"] as const;

/**
 * The held user's id with the profile's shown fields. A field the profile lacks stays missing, so the
 * result then differs from a held user that has it and replaces it.
 */
export function mergeProfile(user: User, profile: AccountProfile): User {
  const merged: Record<string, unknown> = { id: user.id };
  for (const field of profileFields) {
    if (field in profile) merged[field] = profile[field];
  }
  merged.status = normalizeStatus(profile.status);
  return merged as unknown as User;
}

const shownFields = [...profileFields, "status"] as const;

/** True when everything shown agrees; a missing field equals only a missing field. */
export function sameUser(a: User, b: User): boolean {
  return shownFields.every((field) => field in a === field in b && a[field] === b[field]);
}
