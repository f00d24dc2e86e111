// The chat as the tests of its catch-up drive it: twenty messages of history, a store without gaps and a
// clock that moves only when told, so each wait is measured to the millisecond. A test file takes the
// store with vi.mock("../localdb", () => import("./testing/mockedLocalDb")), starts each case with
// startCatchUpTest() and ends it with stopChatClock().
import { act, render, screen } from "@testing-library/react";
import { expect, vi } from "vitest";
import type { Message } from "../../api";
import { loadCacheGaps, loadCachedPage, markCacheGap } from "../../localdb";
import { ChannelChat, GAP_TEXT } from "../ChannelChat";
import { general, shownBodies } from "./channelChat";
import { FakeSocket, historyRoute, installFakeChatBackend, message } from "./fakeChatBackend";
import type { FakeChatBackend } from "./fakeChatBackend";

export const AWAY = "Connection lost — reconnecting…";
export const CATCHING_UP = "Fetching missed messages…";
export const OFFLINE = "Offline — showing cached messages";

export const limitRoute = (limit: number) => historyRoute(1).replace("limit=50", `limit=${limit}`);
export const newestRoute = limitRoute(1);

/** Messages `from`..`to` of channel 1, oldest first. */
export const range = (from: number, to: number): Message[] =>
  Array.from({ length: to - from + 1 }, (_, i) => message(from + i, 1, `m${from + i}`));
export const bodies = (from: number, to: number) => range(from, to).map((m) => m.body);

let current: FakeChatBackend | undefined;

export function startCatchUpTest(): FakeChatBackend {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.clearAllMocks();
  vi.mocked(markCacheGap).mockImplementation(async () => undefined);
  vi.mocked(loadCachedPage).mockImplementation(async () => []);
  vi.mocked(loadCacheGaps).mockImplementation(async () => []);
  current = installFakeChatBackend();
  current.on(historyRoute(1), { body: range(1, 20) });
  return current;
}

export const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
/** The note under the channel name about the live socket, if any. */
export const liveNote = () => screen.queryByRole("status");
export const gapLines = () => screen.queryAllByRole("separator", { name: GAP_TEXT });
/** How many history requests the chat has made, its first one included. */
export const historyRequests = () =>
  (current?.requests ?? []).filter((request) => request.path.startsWith("/api/messages")).length;

/** The chat with its history on show and its first socket open. */
export async function liveChat() {
  if (!current) throw new Error("startCatchUpTest() has not run");
  const view = render(<ChannelChat api={current.api} channel={general} />);
  await advance(0);
  expect(shownBodies()).toEqual(bodies(1, 20));
  act(() => FakeSocket.last().accept());
  return view;
}

/** Drops the open socket and lets the next one open after the first wait. */
export async function dropAndReopen() {
  act(() => FakeSocket.last().drop());
  await advance(1_000);
  act(() => FakeSocket.last().accept());
  await advance(0);
}
