// The chat as its tests drive it: one channel's view over a fake backend and the mocked local store.
// A test file takes the store with vi.mock("../localdb", () => import("./testing/mockedLocalDb")) and runs
// each case between startChatTest() and stopChatClock(), most simply through eachChatCase().
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, vi } from "vitest";
import type { ApiClient, Channel, Message } from "../../api";
import { cacheMessages, loadCachedPage, loadDraft, markRead, saveDraft } from "../../localdb";
import { ChannelChat } from "../ChannelChat";
import { channel, historyRoute, installFakeChatBackend, message } from "./fakeChatBackend";
import type { FakeChatBackend } from "./fakeChatBackend";

export const general = channel(1, "general");
export const random = channel(2, "random");

let current: FakeChatBackend | undefined;

/** A fresh backend with a short history in each of the two channels, and a store that keeps nothing. */
export function startChatTest(): FakeChatBackend {
  // A draft save outlives its chat by design (400 ms after the last keystroke): on a fake clock that
  // moves with real time it still fires within a test, and the clock's removal in stopChatClock drops
  // it, so it can never land in the next test.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
  vi.clearAllMocks();
  const backend = installFakeChatBackend();
  vi.mocked(cacheMessages).mockImplementation(async () => undefined);
  vi.mocked(loadCachedPage).mockImplementation(async () => []);
  vi.mocked(loadDraft).mockImplementation(async () => null);
  vi.mocked(saveDraft).mockImplementation(async () => undefined);
  vi.mocked(markRead).mockImplementation(async () => undefined);
  backend.on(historyRoute(1), { body: [message(1, 1), message(2, 1)] });
  backend.on(historyRoute(2), { body: [message(20, 2, "in random")] });
  current = backend;
  return backend;
}

export function stopChatClock(): void {
  vi.clearAllTimers();
  vi.useRealTimers();
}

/** Runs each case of the calling file or block between startChatTest() and stopChatClock(); `take` gets the case's backend. */
export function eachChatCase(take: (backend: FakeChatBackend) => void = () => undefined): void {
  beforeEach(() => {
    take(startChatTest());
  });
  afterEach(stopChatClock);
}

export function shownBodies(): string[] {
  return Array.from(document.querySelectorAll("article p")).map((p) => p.textContent ?? "");
}

export const input = () => screen.getByPlaceholderText("Message…") as HTMLInputElement;
export const sendButton = () => screen.getByRole("button", { name: "Send" });

function startedBackend(): FakeChatBackend {
  if (!current) throw new Error("startChatTest() has not run");
  return current;
}

/** The chat of `shown` over the backend of this case; `show` switches it to another channel or client. */
export function renderChat(shown: Channel = general, api: ApiClient = startedBackend().api) {
  const view = render(<ChannelChat api={api} channel={shown} />);
  return {
    ...view,
    show: (next: Channel, nextApi: ApiClient = api) => view.rerender(<ChannelChat api={nextApi} channel={next} />),
  };
}

export async function historyShown(bodies: string[]) {
  await waitFor(() => expect(shownBodies()).toEqual(bodies));
}

export function frame(payload: unknown, type = "message:new"): string {
  return JSON.stringify({ type, payload });
}

/** `count` messages of a long channel, oldest first, with bodies "long 1" onwards. */
export const longMessages = (count: number, channelId = 1): Message[] =>
  Array.from({ length: count }, (_, i) => message(i + 1, channelId, `long ${i + 1}`));

/** The bodies of long messages `from`..`to`. */
export const longBodies = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `long ${from + i}`);

/** Scrolls the message list to its top, as a reader looking for older messages does. */
export const scrollToTop = () => {
  const list = screen.getByLabelText("Messages");
  list.scrollTop = 0;
  fireEvent.scroll(list);
};
