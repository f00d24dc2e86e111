// How the profile page writes dates and counts (Russian locale, local time zone).

/** Shown for a date text the profile sends that cannot be read as a point in time. */
export const UNREADABLE_DATE = "—";

function dateOf(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "2 января 2025 г." */
export function formatLongDate(text: string): string {
  const date = dateOf(text);
  return date ? date.toLocaleDateString("ru-RU", { day: "numeric", month: "long", year: "numeric" }) : UNREADABLE_DATE;
}

/** "02.01.2025" */
export function formatShortDate(text: string): string {
  const date = dateOf(text);
  return date ? date.toLocaleDateString("ru-RU") : UNREADABLE_DATE;
}

/** Digits grouped in threes with the locale's separator. */
export function formatNumber(value: number): string {
  return new Intl.NumberFormat("ru-RU").format(value);
}
