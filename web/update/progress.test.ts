import { describe, expect, it } from "vitest";
import { progressFromPayload } from "./progress";

describe("progress from a download event", () => {
  it.each([
    { payload: { downloaded: 1, total: 8, percent: 12.4 }, progress: 12 },
    { payload: { downloaded: 1, total: 2, percent: 49.5 }, progress: 50 },
    { payload: { downloaded: 0, total: 10, percent: 0 }, progress: 0 },
    { payload: { downloaded: 9, total: 9, percent: 100 }, progress: 100 },
    // The host always sends a percentage with a positive total; the page does not rely on it.
    { payload: { downloaded: 50, total: 200, percent: null }, progress: 25 },
    { payload: { downloaded: 1, total: 3 }, progress: 33 },
    { payload: { downloaded: 50, total: null, percent: null }, progress: null },
    { payload: { downloaded: 0, total: 0, percent: null }, progress: null },
    { payload: { downloaded: 5, total: -1, percent: null }, progress: null },
    { payload: { downloaded: "5", total: 10, percent: "50" }, progress: null },
    { payload: null, progress: null },
    { payload: "12", progress: null },
  ])("$payload -> $progress", ({ payload, progress }) => {
    expect(progressFromPayload(payload)).toBe(progress);
  });
});
