import { act, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadCachedPage } from "../localdb";
import { FIRST_SHOWN, SHOWN_STEP } from "./useShownRange";
import { historyRoute } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import {
  eachChatCase,
  historyShown,
  longBodies as bodiesOf,
  longMessages as many,
  renderChat,
  scrollToTop,
  shownBodies,
} from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;

eachChatCase((started) => {
  backend = started;
});

describe("ChannelChat long channels", () => {
  it("a channel with many cached messages opens from the newest page and reads older pages as the reader scrolls up", async () => {
    const cache = many(1_000);
    // The cache as the store answers it: up to `limit` rows, oldest first, the newest before `before`.
    vi.mocked(loadCachedPage).mockImplementation(async (_channel, limit, before) => {
      const end = before === undefined ? cache.length : cache.findIndex((m) => m.id === before.id);
      return cache.slice(Math.max(0, end - limit), end);
    });
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    renderChat();
    await historyShown(bodiesOf(1_000 - FIRST_SHOWN + 1, 1_000));
    expect(loadCachedPage).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Offline — showing cached messages")).toBeInTheDocument();
    scrollToTop();
    await historyShown(bodiesOf(1_000 - FIRST_SHOWN - SHOWN_STEP + 1, 1_000));
    expect(loadCachedPage).toHaveBeenLastCalledWith(1, SHOWN_STEP, cache[1_000 - FIRST_SHOWN]);
    // Page after page reaches the oldest cached message, each drawn once and in order.
    for (let pages = 0; pages < 30 && shownBodies()[0] !== "long 1"; pages++) {
      const before = shownBodies()[0];
      scrollToTop();
      await waitFor(() => expect(shownBodies()[0]).not.toBe(before));
    }
    expect(shownBodies()).toEqual(bodiesOf(1, 1_000));
    // The cache has nothing older: a scroll at the top asks no more.
    const reads = vi.mocked(loadCachedPage).mock.calls.length;
    scrollToTop();
    await act(async () => {});
    expect(loadCachedPage).toHaveBeenCalledTimes(reads);
  });
});
