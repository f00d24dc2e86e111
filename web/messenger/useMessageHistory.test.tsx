import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { cacheMessages, closeCacheGaps, markCacheGapBefore, markRead } from "../localdb";
import { ChannelChat } from "./ChannelChat";
import { HISTORY_LIMIT } from "./catchUpHistory";
import { channel, historyRoute, installFakeChatBackend, message } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

const many = (count: number) => Array.from({ length: count }, (_, i) => message(i + 1, 1));
const shownCount = () => document.querySelectorAll("article").length;
let backend: FakeChatBackend;

beforeEach(() => {
  vi.clearAllMocks();
  vi.mocked(markCacheGapBefore).mockImplementation(async () => undefined);
  backend = installFakeChatBackend();
});

async function openWithHistory(count: number) {
  backend.on(historyRoute(1), { body: many(count) });
  render(<ChannelChat api={backend.api} channel={channel(1)} />);
  await act(async () => {});
}

describe("caching a channel's history", () => {
  it("a full answer marks where it may not join the older cache before it is cached, and closes the gaps inside it", async () => {
    await openWithHistory(HISTORY_LIMIT);
    expect(markCacheGapBefore).toHaveBeenCalledWith(1, message(1, 1));
    expect(cacheMessages).toHaveBeenCalledWith(1, many(HISTORY_LIMIT));
    const inside = many(HISTORY_LIMIT - 1).map((m) => m.id);
    expect(closeCacheGaps).toHaveBeenCalledWith(1, inside);
    const order = [markCacheGapBefore, cacheMessages, closeCacheGaps, markRead].map(
      (mock) => vi.mocked(mock).mock.invocationCallOrder[0],
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
  });

  it("a shorter answer is the whole channel: nothing is missing before it", async () => {
    await openWithHistory(HISTORY_LIMIT - 1);
    expect(markCacheGapBefore).not.toHaveBeenCalled();
    expect(cacheMessages).toHaveBeenCalledWith(1, many(HISTORY_LIMIT - 1));
  });

  it("a gap that cannot be marked keeps the answer out of the cache, and the list on show", async () => {
    vi.mocked(markCacheGapBefore).mockRejectedValue("disk I/O error");
    await openWithHistory(HISTORY_LIMIT);
    expect(shownCount()).toBe(HISTORY_LIMIT);
    expect(cacheMessages).not.toHaveBeenCalled();
    expect(markRead).not.toHaveBeenCalled();
  });
});
