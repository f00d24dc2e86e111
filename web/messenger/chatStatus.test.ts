import { describe, expect, it } from "vitest";
import { FRESH_STATUS, moveChatStatus } from "./chatStatus";
import type { ChatStatus, ChatStatusMove } from "./chatStatus";

const offline: ChatStatus = { ...FRESH_STATUS, offline: true };
const sending: ChatStatus = { ...FRESH_STATUS, sending: true };
const failed: ChatStatus = { ...FRESH_STATUS, errorText: "Failed to load messages" };

// [what happens, from, move, to]
const moves: [string, ChatStatus, ChatStatusMove, ChatStatus][] = [
  [
    "another channel starts afresh, a send of the last one included",
    { errorText: "Send failed", offline: true, loadFailed: false, sending: true },
    { type: "reloaded", channelChanged: true },
    FRESH_STATUS,
  ],
  [
    "a new client reloads the channel but keeps its send under way",
    { errorText: "Failed to fetch", offline: false, loadFailed: true, sending: true },
    { type: "reloaded", channelChanged: false },
    sending,
  ],
  ["the cache stands in for the backend", failed, { type: "cacheShown" }, offline],
  [
    "nothing to show says why",
    FRESH_STATUS,
    { type: "loadFailed", error: "HTTP 500" },
    { ...FRESH_STATUS, errorText: "HTTP 500", loadFailed: true },
  ],
  ["a catch-up ends the offline view", { ...offline, sending: true }, { type: "caughtUp" }, sending],
  [
    "a catch-up ends a failed load and its error",
    { ...FRESH_STATUS, errorText: "HTTP 500", loadFailed: true },
    { type: "caughtUp" },
    FRESH_STATUS,
  ],
  [
    "a catch-up leaves a send's error",
    { ...FRESH_STATUS, errorText: "Send failed" },
    { type: "caughtUp" },
    { ...FRESH_STATUS, errorText: "Send failed" },
  ],
  ["a send clears the last error", failed, { type: "sendStarted" }, sending],
  ["a send keeps the list offline until it is taken", offline, { type: "sendStarted" }, { ...offline, sending: true }],
  ["a taken message means the backend is back", { ...offline, sending: true }, { type: "sent" }, sending],
  [
    "a refused send says why",
    sending,
    { type: "sendFailed", error: "Send failed" },
    { ...sending, errorText: "Send failed" },
  ],
  [
    "the end of a send frees the box",
    { ...sending, errorText: "Send failed" },
    { type: "sendEnded" },
    { ...FRESH_STATUS, errorText: "Send failed" },
  ],
];

describe("the chat status", () => {
  it.each(moves)("%s", (_what, from, move, to) => {
    expect(moveChatStatus(from, move)).toEqual(to);
  });
});
