import { describe, expect, it } from "vitest";
import { firstSessionCheck, moveSessionCheck } from "./sessionCheck";
import type { SessionCheck, SessionCheckMove } from "./sessionCheck";

// [what happens, from, move, to]
const moves: [string, SessionCheck, SessionCheckMove, SessionCheck][] = [
  ["the restored session is confirmed", "restoring", { type: "profileAnswered" }, "confirmed"],
  ["an unanswered restore keeps the session, unconfirmed", "restoring", { type: "noAnswer" }, "unconfirmed"],
  ["a refused token ends the restore", "restoring", { type: "signedOut" }, "none"],
  ["a later answer confirms an unconfirmed session", "unconfirmed", { type: "profileAnswered" }, "confirmed"],
  ["another unanswered ask leaves it unconfirmed", "unconfirmed", { type: "noAnswer" }, "unconfirmed"],
  ["a confirmed session that loses its answer is unconfirmed", "confirmed", { type: "noAnswer" }, "unconfirmed"],
  ["a refresh of a confirmed session keeps it so", "confirmed", { type: "profileAnswered" }, "confirmed"],
  ["signing out forgets the check", "unconfirmed", { type: "signedOut" }, "none"],
  ["a sign-in needs no check", "none", { type: "signedIn" }, "confirmed"],
  ["a sign-in during a restore ends the restore", "restoring", { type: "signedIn" }, "confirmed"],
  ["a late answer after sign-out changes nothing", "none", { type: "profileAnswered" }, "none"],
  ["a late failure after sign-out changes nothing", "none", { type: "noAnswer" }, "none"],
];

describe("the session check", () => {
  it.each(moves)("%s", (_what, from, move, to) => {
    expect(moveSessionCheck(from, move)).toBe(to);
  });

  it.each([
    ["a stored token is restored", "tok", "restoring"],
    ["no stored token needs no check", null, "none"],
    ["an empty stored token counts as none", "", "none"],
  ] as const)("%s", (_what, stored, first) => {
    expect(firstSessionCheck(stored)).toBe(first);
  });
});
