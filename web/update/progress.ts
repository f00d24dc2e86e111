/**
 * The whole percentage a progress event gives, or null when it carries neither a percentage nor a
 * positive total (a server that announces no size). Halves round upward.
 */
export function progressFromPayload(payload: unknown): number | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { percent, total, downloaded } = payload as Record<string, unknown>;
  if (typeof percent === "number") return Math.round(percent);
  if (typeof total === "number" && total > 0 && typeof downloaded === "number") {
    return Math.round((downloaded / total) * 100);
  }
  return null;
}
