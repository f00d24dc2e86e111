/** The time written with local rows: ISO 8601 in UTC with milliseconds, e.g. 2025-05-01T12:00:00.000Z. */
export function nowIso(): string {
  return new Date().toISOString();
}
