import { describe, expect, it } from "vitest";
import type { AppUpdate } from "./types";
import { IDLE_FLOW, moveUpdateFlow } from "./updateFlow";
import type { UpdateFlow, UpdateMove } from "./updateFlow";

const found: AppUpdate = { version: "0.3.0", currentVersion: "0.2.8", notes: null, date: null };
const downloading: UpdateFlow = { ...IDLE_FLOW, phase: "downloading", update: found, progress: 40 };
const ready: UpdateFlow = { ...IDLE_FLOW, phase: "ready", update: found, progress: 100, showInstallPrompt: true };
const failedInstall: UpdateFlow = { ...ready, error: "disk full" };

// [what happens, from, move, to]
const moves: [string, UpdateFlow, UpdateMove, UpdateFlow][] = [
  [
    "a check starts from idle",
    IDLE_FLOW,
    { type: "checkStarted", refetching: false },
    { ...IDLE_FLOW, phase: "checking" },
  ],
  [
    "a check after an error clears the error",
    { ...IDLE_FLOW, phase: "error", error: "offline" },
    { type: "checkStarted", refetching: false },
    { ...IDLE_FLOW, phase: "checking" },
  ],
  [
    "refetching after a failed install hides the prompt and its error",
    failedInstall,
    { type: "checkStarted", refetching: true },
    { ...ready, phase: "checking", showInstallPrompt: false },
  ],
  [
    "a failed check keeps what was held",
    { ...ready, phase: "checking" },
    { type: "checkFailed", error: "offline" },
    { ...ready, phase: "error", error: "offline" },
  ],
  [
    "nothing found forgets the update and the prompt",
    { ...ready, phase: "checking" },
    { type: "nothingFound" },
    { ...ready, phase: "idle", update: null, showInstallPrompt: false },
  ],
  [
    "a download starts from nothing",
    { ...IDLE_FLOW, phase: "checking", progress: 70, error: "old" },
    { type: "downloadStarted", update: found },
    { ...IDLE_FLOW, phase: "downloading", update: found },
  ],
  [
    "progress moves only the percentage",
    downloading,
    { type: "progressed", progress: 55 },
    { ...downloading, progress: 55 },
  ],
  [
    "a finished download is ready and asks to install",
    downloading,
    { type: "downloaded" },
    { ...downloading, phase: "ready", progress: 100, showInstallPrompt: true },
  ],
  [
    "a failed download says why",
    downloading,
    { type: "downloadFailed", error: "timed out" },
    { ...downloading, phase: "error", error: "timed out" },
  ],
  ["an install starts", failedInstall, { type: "installStarted" }, { ...ready, phase: "installing", error: null }],
  [
    "a failed install is ready again, with the prompt and the reason",
    { ...ready, phase: "installing", showInstallPrompt: false },
    { type: "installFailed", error: "disk full" },
    failedInstall,
  ],
  ["the prompt opens when ready", { ...ready, showInstallPrompt: false }, { type: "promptOpened" }, ready],
  ["the prompt does not open before ready", downloading, { type: "promptOpened" }, downloading],
  ["the prompt is dismissed", ready, { type: "promptDismissed" }, { ...ready, showInstallPrompt: false }],
  ["switching off forgets everything", failedInstall, { type: "switchedOff" }, IDLE_FLOW],
];

describe("the update flow", () => {
  it.each(moves)("%s", (_name, from, move, to) => {
    const before = structuredClone(from);
    expect(moveUpdateFlow(from, move)).toEqual(to);
    expect(from).toEqual(before);
  });
});
