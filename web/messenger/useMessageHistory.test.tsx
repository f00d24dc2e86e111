import { act, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { cacheMessages, closeCacheGaps, loadCachedPage, loadDraft, markCacheGapBefore, markRead } from "../localdb";
import { ChannelChat } from "./ChannelChat";
import { HISTORY_LIMIT } from "./catchUpHistory";
import { FIRST_SHOWN } from "./useShownRange";
import { channel, historyRoute, installFakeChatBackend, message, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import { eachChatCase, historyShown, input, random, renderChat, shownBodies } from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

const many = (count: number) => Array.from({ length: count }, (_, i) => message(i + 1, 1));
const shownCount = () => document.querySelectorAll("article").length;
let backend: FakeChatBackend;

function startCachingTest() {
  vi.clearAllMocks();
  vi.mocked(markCacheGapBefore).mockImplementation(async () => undefined);
  backend = installFakeChatBackend();
}

async function openWithHistory(count: number) {
  backend.on(historyRoute(1), { body: many(count) });
  render(<ChannelChat api={backend.api} channel={channel(1)} />);
  await act(async () => {});
}

describe("caching a channel's history", () => {
  beforeEach(startCachingTest);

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

describe("ChannelChat history", () => {
  eachChatCase((started) => {
    backend = started;
  });

  it("shows the history in the reply's order, caches it and marks its last message read", async () => {
    renderChat();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("#general");
    await historyShown(["message 1", "message 2"]);
    await waitFor(() => expect(markRead).toHaveBeenCalledWith(1, 2));
    expect(cacheMessages).toHaveBeenCalledWith(1, [message(1, 1), message(2, 1)]);
    expect(vi.mocked(cacheMessages).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(markRead).mock.invocationCallOrder[0],
    );
    expect(screen.queryByText("Offline — showing cached messages")).toBeNull();
  });

  it.each([
    { name: "an empty list", answer: { body: [] } },
    { name: "204", answer: { status: 204 } },
    { name: "an empty body", answer: { raw: "" } },
    { name: "an object", answer: { body: { messages: [] } } },
  ])("a history of $name shows no messages and writes no read mark", async ({ answer }) => {
    backend.on(historyRoute(1), answer);
    renderChat();
    await waitFor(() => expect(backend.calls(historyRoute(1))).toHaveLength(1));
    await act(async () => {});
    expect(shownBodies()).toEqual([]);
    expect(markRead).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a cache that cannot keep the history leaves it shown without an error and skips the read mark", async () => {
    vi.mocked(cacheMessages).mockRejectedValue("disk I/O error");
    renderChat();
    await historyShown(["message 1", "message 2"]);
    await act(async () => {});
    expect(markRead).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    {
      name: "the cache holds messages: all of them under the offline note",
      cached: [message(5, 1, "cached a"), message(6, 1, "cached b")],
      failure: { status: 500, body: { error: "Internal server error" } },
      bodies: ["cached a", "cached b"],
      offline: true,
      error: null,
    },
    {
      name: "the cache is empty: the failure's message",
      cached: [],
      failure: { fail: new TypeError("Failed to fetch") },
      bodies: [],
      offline: false,
      error: "Failed to fetch",
    },
    {
      name: "the cache is empty and the failure has no message of its own",
      cached: [],
      failure: { fail: "connection refused" },
      bodies: [],
      offline: false,
      error: "Failed to load messages",
    },
    {
      name: "the cache is empty and the failure's message is empty: an empty error box",
      cached: [],
      failure: { fail: new Error("") },
      bodies: [],
      offline: false,
      error: "",
    },
    {
      name: "the cache cannot be read either: nothing",
      cached: "no such table: message_cache",
      failure: { status: 502, raw: "" },
      bodies: [],
      offline: false,
      error: null,
    },
  ])("a failed history request when $name", async ({ cached, failure, bodies, offline, error }) => {
    backend.on(historyRoute(1), failure);
    if (typeof cached === "string") vi.mocked(loadCachedPage).mockRejectedValue(cached);
    else vi.mocked(loadCachedPage).mockResolvedValue(cached);
    renderChat();
    await waitFor(() => expect(loadCachedPage).toHaveBeenCalledWith(1, FIRST_SHOWN));
    await act(async () => {});
    expect(shownBodies()).toEqual(bodies);
    expect(screen.queryByText("Offline — showing cached messages") !== null).toBe(offline);
    if (error === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert")).toHaveTextContent(error);
  });

  it("switching to a channel whose history and cache fail shows its error, never the previous channel's messages", async () => {
    backend.on(historyRoute(2), { status: 403, body: { error: "Forbidden" } });
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    show(random);
    expect(shownBodies()).toEqual([]);
    expect(await screen.findByRole("alert")).toHaveTextContent("Forbidden");
    expect(shownBodies()).toEqual([]);
  });

  it("drops the history, the cached list and the draft of a channel that was left before they arrived", async () => {
    const slowHistory = pending();
    const slowDraft = pending<string | null>();
    backend.on(historyRoute(1), slowHistory.promise);
    vi.mocked(loadDraft).mockImplementation((id) => (id === 1 ? slowDraft.promise : Promise.resolve(null)));
    const { show } = renderChat();
    show(random);
    await historyShown(["in random"]);
    await act(async () => {
      slowHistory.resolve({ body: [message(1, 1, "late")] });
      slowDraft.resolve("late draft");
    });
    expect(shownBodies()).toEqual(["in random"]);
    expect(input().value).toBe("");
    expect(cacheMessages).not.toHaveBeenCalledWith(1, expect.anything());
  });
});
