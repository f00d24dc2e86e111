import type { AccountProfile } from "../api";

export interface NewsItem {
  id: string | number;
  title: string;
  excerpt: string;
  source: string;
  sourceType: string;
  tag?: string | null;
  /** A CSS background for the picture area. */
  accent?: string | null;
  timeAgo: string;
}

export interface ActivityItem {
  id: string | number;
  friendLogin: string;
  /** Hue in degrees of the picture area's gradient. */
  friendHue: number;
  online: boolean;
  action: string;
  detail: string;
  timeAgo: string;
}

export const DEFAULT_NEWS_ACCENT = "linear-gradient(135deg, #1e293b, #0f172a)";

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** The first character as a reader sees it, so an emoji (a joined or flagged one too) stays whole. */
function firstCharacter(text: string): string {
  for (const { segment } of graphemes.segment(text)) return segment;
  return "";
}

/** The letter on a news card's badge. */
export function newsBadgeLetter(item: NewsItem): string {
  if (item.sourceType === "platform") return "T";
  if (item.sourceType === "server") return "S";
  return firstCharacter(item.source).toUpperCase();
}

/** The source chip's label: the tag whenever one is given, an empty one included. */
export function newsChipLabel(item: NewsItem): string {
  return item.tag ?? item.source;
}

export function newsBackground(item: NewsItem): string {
  return item.accent ?? DEFAULT_NEWS_ACCENT;
}

/** The friends page's subtitle: the count in plain digits, with the one singular form. */
export function friendsSubtitle(profile: AccountProfile | null): string {
  if (!profile) return "Загрузка…";
  const count = profile.friends_count;
  return `${String(count)} ${count === 1 ? "друг" : "друзей"} на платформе`;
}

export function friendsEmptyText(profile: AccountProfile | null): string {
  return profile && profile.friends_count === 0
    ? "У вас пока нет друзей. Добавьте их — здесь появится активность."
    : "Пока нет активности друзей.";
}
