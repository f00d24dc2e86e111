import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import { cacheMessages, closeCacheGaps, loadCacheGaps, loadCachedPage, markCacheGap, markRead } from "../localdb";
import { ChannelChat } from "./ChannelChat";
import { FakeSocket, historyRoute, message, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import { frame, general, historyShown, random, renderChat, shownBodies, startChatTest } from "./testing/channelChat";
import {
  AWAY,
  CATCHING_UP,
  OFFLINE,
  advance,
  bodies,
  dropAndReopen,
  gapLines,
  historyRequests,
  limitRoute,
  liveChat,
  liveNote,
  newestRoute,
  range,
  startCatchUpTest,
} from "./testing/catchUpChat";
import { HISTORY_TIME_LIMIT_MS } from "../api";
import { CONNECT_TIMEOUT_MS, IDLE_CHECK_MS } from "./useLiveMessages";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("catching up after a drop", () => {
  beforeEach(() => {
    backend = startCatchUpTest();
  });

  it("a gap longer than one answer is asked for again with a larger limit, and shown and cached whole", async () => {
    await liveChat();
    // 60 messages posted while the socket is down: the newest 50 do not reach back to m20.
    backend.on(limitRoute(50), { body: range(31, 80) });
    backend.on(limitRoute(250), { body: range(1, 80) });
    act(() => FakeSocket.last().drop());
    expect(markCacheGap).toHaveBeenCalledWith(1, 20);
    await advance(1_000);
    act(() => FakeSocket.last().accept());
    await advance(0);

    expect(backend.requests.map((r) => r.path).slice(1)).toEqual([
      "/api/messages?channel_id=1&limit=50",
      "/api/messages?channel_id=1&limit=250",
    ]);
    expect(shownBodies()).toEqual(bodies(1, 80));
    expect(gapLines()).toEqual([]);
    expect(liveNote()).toBeNull();
    // The newest 50 were in first, and cached first; the rest followed from the larger answer.
    expect(vi.mocked(cacheMessages).mock.calls.slice(-2)).toEqual([
      [1, range(31, 80)],
      [1, range(21, 30)],
    ]);
    expect(vi.mocked(closeCacheGaps).mock.calls.at(-1)?.[1]).toContain(20);
    expect(vi.mocked(closeCacheGaps).mock.invocationCallOrder.at(-1)).toBeGreaterThan(
      vi.mocked(cacheMessages).mock.invocationCallOrder.at(-1) ?? Infinity,
    );
  });

  it("what the backend cannot give is marked in the list and in the cache before what follows is cached", async () => {
    await liveChat();
    // A backend that answers at most 30 messages: m21-m70 are out of reach.
    backend.on(limitRoute(50), { body: range(71, 100) });
    await dropAndReopen();

    expect(backend.requests.filter((r) => r.path.startsWith("/api/messages"))).toHaveLength(2);
    expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(71, 100)]);
    const [gap] = gapLines();
    expect(gap.previousElementSibling).toHaveTextContent("m20");
    expect(gap.nextElementSibling).toHaveTextContent("m71");
    expect(liveNote()).toBeNull();
    const marked = vi.mocked(markCacheGap).mock.invocationCallOrder.at(-1) ?? Infinity;
    expect(vi.mocked(markCacheGap).mock.calls.at(-1)).toEqual([1, 20]);
    expect(vi.mocked(cacheMessages).mock.calls.at(-1)).toEqual([1, range(71, 100)]);
    expect(vi.mocked(cacheMessages).mock.invocationCallOrder.at(-1)).toBeGreaterThan(marked);
    expect(closeCacheGaps).not.toHaveBeenCalledWith(1, expect.arrayContaining([20]));
  });

  it("a catch-up whose first request goes unanswered is given up at the deadline and run again", async () => {
    await liveChat();
    // 60 messages posted while the socket is down; the held request is answered only once it is given up.
    const late = pending();
    backend.on(limitRoute(50), late.promise, { body: range(31, 80) });
    backend.on(limitRoute(250), { body: range(1, 80) });
    await dropAndReopen();
    expect(historyRequests()).toBe(2);
    await advance(HISTORY_TIME_LIMIT_MS - 1);
    // The socket is back and live messages would arrive: only the missed ones are awaited.
    expect(FakeSocket.last().readyState).toBe(FakeSocket.OPEN);
    expect(liveNote()).toHaveTextContent(CATCHING_UP);
    expect(backend.calls(limitRoute(50))[1].signal?.aborted).toBe(false);
    await advance(1);
    // Aborted, so its connection is free for the next try.
    expect(backend.calls(limitRoute(50))[1].signal?.aborted).toBe(true);
    // Nothing was brought, so it is given up as a failed catch-up is: the socket closed, the next one after
    // the second wait.
    expect(FakeSocket.last().readyState).toBe(FakeSocket.CLOSED);
    expect(liveNote()).toHaveTextContent(AWAY);
    await advance(1_999);
    expect(FakeSocket.made).toHaveLength(2);
    await advance(1);
    expect(FakeSocket.made).toHaveLength(3);
    expect(liveNote()).toHaveTextContent(AWAY);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 80));
    expect(gapLines()).toEqual([]);
    expect(liveNote()).toBeNull();

    await act(async () => late.resolve({ body: [...range(1, 80), message(81, 1, "only in the late answer")] }));
    expect(shownBodies()).toEqual(bodies(1, 80));
    expect(FakeSocket.made).toHaveLength(3);
  });

  it("an answer newest first, with a missed message of the anchor's time before it: all shown and cached in order", async () => {
    await liveChat();
    const tie = { ...message(21, 1, "m21"), created_at: range(20, 20)[0].created_at };
    const missed = [tie, ...range(22, 25)];
    backend.on(limitRoute(50), { body: [...range(1, 19), tie, range(20, 20)[0], ...range(22, 25)].reverse() });
    await dropAndReopen();
    expect(shownBodies()).toEqual(bodies(1, 25));
    expect(gapLines()).toEqual([]);
    expect(liveNote()).toBeNull();
    expect(vi.mocked(cacheMessages).mock.calls.at(-1)).toEqual([1, missed]);
    expect(vi.mocked(closeCacheGaps).mock.calls.at(-1)?.[1]).toContain(20);
  });

  it("a gap that cannot be marked in the cache keeps what follows it out of the cache", async () => {
    await liveChat();
    backend.on(limitRoute(50), { body: range(71, 100) });
    vi.mocked(cacheMessages).mockClear();
    vi.mocked(markCacheGap).mockRejectedValue("disk I/O error");
    await dropAndReopen();
    expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(71, 100)]);
    expect(cacheMessages).not.toHaveBeenCalled();
  });

  it("the offline view shows a gap the cache holds, between two messages only", async () => {
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    vi.mocked(loadCachedPage).mockResolvedValue([...range(1, 20), ...range(71, 100)]);
    vi.mocked(loadCacheGaps).mockResolvedValue([20, 100]);
    render(<ChannelChat api={backend.api} channel={general} />);
    await advance(0);
    expect(screen.getByText(OFFLINE)).toBeInTheDocument();
    const lines = gapLines();
    expect(lines).toHaveLength(1);
    expect(lines[0].previousElementSibling).toHaveTextContent("m20");
  });
});

describe("a socket that never opens", () => {
  beforeEach(() => {
    backend = startCatchUpTest();
  });

  it("is closed once its time is up, and the next one is tried after the usual wait", async () => {
    render(<ChannelChat api={backend.api} channel={general} />);
    await advance(CONNECT_TIMEOUT_MS - 1);
    expect(FakeSocket.made).toHaveLength(1);
    expect(liveNote()).toBeNull();
    await advance(1);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(liveNote()).toHaveTextContent(AWAY);
    await advance(999);
    expect(FakeSocket.made).toHaveLength(1);
    await advance(1);
    expect(FakeSocket.made).toHaveLength(2);
    // This one answers in time: it stays, catches up, and the note goes.
    await advance(CONNECT_TIMEOUT_MS - 1);
    act(() => FakeSocket.last().accept());
    await advance(CONNECT_TIMEOUT_MS);
    expect(FakeSocket.made).toHaveLength(2);
    expect(FakeSocket.last().readyState).toBe(FakeSocket.OPEN);
    expect(liveNote()).toBeNull();
  });

  it("held again and again, it is retried with growing waits rather than given up", async () => {
    render(<ChannelChat api={backend.api} channel={general} />);
    for (const wait of [1_000, 2_000, 4_000]) {
      const made = FakeSocket.made.length;
      await advance(CONNECT_TIMEOUT_MS + wait - 1);
      expect(FakeSocket.made).toHaveLength(made);
      await advance(1);
      expect(FakeSocket.made).toHaveLength(made + 1);
    }
    expect(FakeSocket.made.slice(0, -1).every((socket) => socket.readyState === FakeSocket.CLOSED)).toBe(true);
  });
});

describe("a socket that goes quiet", () => {
  beforeEach(() => {
    backend = startCatchUpTest();
  });

  it("after a quiet spell the newest message is asked for; one on show leaves the socket, one missing replaces it", async () => {
    await liveChat();
    backend.on(newestRoute, { body: [message(20, 1, "m20")] }, { body: [message(22, 1, "m22")] });
    await advance(IDLE_CHECK_MS - 1);
    expect(backend.calls(newestRoute)).toHaveLength(0);
    await advance(1);
    expect(backend.calls(newestRoute)).toHaveLength(1);
    expect(FakeSocket.made).toHaveLength(1);

    // A frame restarts the quiet spell.
    await advance(IDLE_CHECK_MS - 1);
    act(() => FakeSocket.last().receive(frame(message(21, 1, "m21"))));
    await advance(IDLE_CHECK_MS - 1);
    expect(backend.calls(newestRoute)).toHaveLength(1);
    await advance(1);
    expect(backend.calls(newestRoute)).toHaveLength(2);

    // m22 never came over the socket: it is dead. A new one opens at once and catches up.
    expect(FakeSocket.made).toHaveLength(2);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(liveNote()).toHaveTextContent(AWAY);
    backend.on(historyRoute(1), { body: [...range(1, 21), message(22, 1, "m22")] });
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 22));
    expect(liveNote()).toBeNull();
  });

  it.each([
    { name: "the machine comes back online", wake: () => window.dispatchEvent(new Event("online")) },
    { name: "the page is shown again", wake: () => document.dispatchEvent(new Event("visibilitychange")) },
  ])("$name: the socket is checked at once", async ({ wake }) => {
    await liveChat();
    backend.on(newestRoute, { body: [message(30, 1, "m30")] });
    backend.on(historyRoute(1), { body: range(1, 30) });
    act(wake);
    await advance(0);
    expect(backend.calls(newestRoute)).toHaveLength(1);
    expect(FakeSocket.made).toHaveLength(2);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 30));
  });

  it("a check that gets no answer changes nothing and is tried again after the next quiet spell", async () => {
    await liveChat();
    backend.on(newestRoute, { fail: new TypeError("Failed to fetch") });
    await advance(IDLE_CHECK_MS);
    await advance(IDLE_CHECK_MS);
    expect(backend.calls(newestRoute)).toHaveLength(2);
    expect(FakeSocket.made).toHaveLength(1);
    expect(liveNote()).toBeNull();
  });

  it("a check that goes unanswered is given up at the deadline: the socket is replaced after the usual wait", async () => {
    await liveChat();
    const late = pending();
    backend.on(newestRoute, late.promise, { body: [message(22, 1, "m22")] });
    await advance(IDLE_CHECK_MS);
    expect(backend.calls(newestRoute)).toHaveLength(1);
    await advance(HISTORY_TIME_LIMIT_MS - 1);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.OPEN);
    expect(liveNote()).toBeNull();
    expect(backend.calls(newestRoute)[0].signal?.aborted).toBe(false);
    await advance(1);
    expect(backend.calls(newestRoute)[0].signal?.aborted).toBe(true);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(liveNote()).toHaveTextContent(AWAY);
    await advance(999);
    expect(FakeSocket.made).toHaveLength(1);
    await advance(1);
    expect(FakeSocket.made).toHaveLength(2);
    backend.on(historyRoute(1), { body: [...range(1, 20), message(21, 1, "m21")] });
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 21));
    expect(liveNote()).toBeNull();

    // The late answer names a message the list lacks, yet it is dropped: the new socket stays.
    await act(async () => late.resolve({ body: [message(30, 1, "m30")] }));
    expect(FakeSocket.made).toHaveLength(2);
    expect(FakeSocket.last().readyState).toBe(FakeSocket.OPEN);
    // And the checks go on after the next quiet spell.
    await advance(IDLE_CHECK_MS);
    expect(backend.calls(newestRoute)).toHaveLength(2);
    expect(FakeSocket.made).toHaveLength(3);
  });

  it("a check due during a catch-up is not lost: it follows the catch-up", async () => {
    await liveChat();
    const catchUp = pending();
    backend.on(historyRoute(1), catchUp.promise);
    backend.on(newestRoute, { body: [message(20, 1, "m20")] });
    await dropAndReopen();
    // A catch-up gets no longer than its deadline, far less than a quiet spell: the machine coming back
    // online asks for the check instead.
    act(() => window.dispatchEvent(new Event("online")));
    await advance(HISTORY_TIME_LIMIT_MS - 1);
    expect(backend.calls(newestRoute)).toHaveLength(0);
    await act(async () => catchUp.resolve({ body: range(1, 20) }));
    expect(liveNote()).toBeNull();
    await advance(IDLE_CHECK_MS);
    expect(backend.calls(newestRoute)).toHaveLength(1);
  });

  it("no check runs while the history is on its way", async () => {
    const history = pending();
    backend.on(historyRoute(1), history.promise);
    backend.on(newestRoute, { body: [message(20, 1, "m20")] });
    render(<ChannelChat api={backend.api} channel={general} />);
    act(() => FakeSocket.last().accept());
    act(() => window.dispatchEvent(new Event("online")));
    await advance(0);
    expect(backend.calls(newestRoute)).toHaveLength(0);
    await act(async () => history.resolve({ body: range(1, 20) }));
    expect(FakeSocket.made).toHaveLength(1);
  });
});

describe("a list from the cache", () => {
  beforeEach(() => {
    backend = startCatchUpTest();
  });

  beforeEach(() => {
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") }, { body: range(1, 25) });
  });

  it("is caught up once a socket opens again, and the offline note goes", async () => {
    vi.mocked(loadCachedPage).mockResolvedValue(range(1, 20));
    render(<ChannelChat api={backend.api} channel={general} />);
    act(() => FakeSocket.last().drop());
    await advance(0);
    expect(screen.getByText(OFFLINE)).toBeInTheDocument();
    await advance(1_000);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 25));
    expect(screen.queryByText(OFFLINE)).toBeNull();
    expect(liveNote()).toBeNull();
  });

  it("is caught up at once when the socket is open already", async () => {
    vi.mocked(loadCachedPage).mockResolvedValue(range(1, 20));
    render(<ChannelChat api={backend.api} channel={general} />);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 25));
    expect(screen.queryByText(OFFLINE)).toBeNull();
    expect(FakeSocket.made).toHaveLength(1);
  });

  it("an empty cache's error goes once a catch-up brings the messages", async () => {
    render(<ChannelChat api={backend.api} channel={general} />);
    await advance(0);
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to fetch");
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 25));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("ChannelChat live messages", () => {
  beforeEach(() => {
    backend = startChatTest();
  });

  it("subscribes once the socket opens, at the backend's address with the token", async () => {
    renderChat();
    const socket = FakeSocket.last();
    expect(socket.url).toBe("ws://backend.test/ws?token=token");
    expect(FakeSocket.journal).toEqual([]);
    act(() => socket.accept());
    expect(FakeSocket.journal).toEqual(['{"type":"subscribe","channel_id":1}']);
  });

  it.each([
    { name: "a frame that is no JSON", text: "{not json" },
    { name: "another type", text: frame(message(9, 1), "message:edit") },
    { name: "a channel_id given as text", text: frame({ ...message(9, 1), channel_id: "1" }) },
    { name: "a message for another channel", text: frame(message(9, 2)) },
    { name: "a duplicate id", text: frame(message(2, 1, "changed copy")) },
    { name: "a payload that is no message", text: frame({ id: 9, channel_id: 1 }) },
    { name: "no payload", text: JSON.stringify({ type: "message:new" }) },
  ])("ignores $name", async ({ text }) => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.mocked(cacheMessages).mockClear();
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(text));
    expect(shownBodies()).toEqual(["message 1", "message 2"]);
    expect(cacheMessages).not.toHaveBeenCalled();
  });

  it("appends a new message of the channel once and caches it without a read mark", async () => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.mocked(markRead).mockClear();
    vi.mocked(cacheMessages).mockClear();
    const live = message(3, 1, "hi from bob", "bob");
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(frame(live)));
    act(() => FakeSocket.last().receive(frame(live)));
    await historyShown(["message 1", "message 2", "hi from bob"]);
    act(() => FakeSocket.last().receive(frame(live)));
    act(() => FakeSocket.last().receive(frame(message(4, 1, "later"))));
    await historyShown(["message 1", "message 2", "hi from bob", "later"]);
    expect(vi.mocked(cacheMessages).mock.calls).toEqual([
      [1, [live]],
      [1, [message(4, 1, "later")]],
    ]);
    expect(markRead).not.toHaveBeenCalled();
    expect(screen.getByText("bob")).toBeInTheDocument();
  });

  it("messages of one frame are drawn in one update, cached in one write and scrolled to once", async () => {
    const scrolled = vi.fn<(this: Element, options?: ScrollIntoViewOptions) => void>(function (this: Element) {});
    Element.prototype.scrollIntoView = scrolled as unknown as Element["scrollIntoView"];
    try {
      renderChat();
      await historyShown(["message 1", "message 2"]);
      act(() => FakeSocket.last().accept());
      vi.mocked(cacheMessages).mockClear();
      scrolled.mockClear();
      act(() => {
        for (const live of [message(3, 1, "a"), message(2, 1, "copy"), message(4, 1, "b"), message(3, 1, "a")])
          FakeSocket.last().receive(frame(live));
      });
      await historyShown(["message 1", "message 2", "a", "b"]);
      expect(vi.mocked(cacheMessages).mock.calls).toEqual([[1, [message(3, 1, "a"), message(4, 1, "b")]]]);
      expect(scrolled).toHaveBeenCalledTimes(1);
      const target = scrolled.mock.contexts[0] as Element;
      expect(target.previousElementSibling?.textContent).toContain("b");
      expect(target.nextElementSibling).toBeNull();
      // At once: a smooth scroll per update would still be moving when the next one comes.
      expect(scrolled.mock.calls[0]).toEqual([{ block: "end" }]);
      // A duplicate alone changes nothing and scrolls nowhere.
      act(() => FakeSocket.last().receive(frame(message(4, 1, "b"))));
      act(() => FakeSocket.last().receive(frame(message(5, 1, "c"))));
      await historyShown(["message 1", "message 2", "a", "b", "c"]);
      expect(scrolled).toHaveBeenCalledTimes(2);
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("messages received just before the channel changes are cached under it, never shown in the next", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    vi.mocked(cacheMessages).mockClear();
    act(() => {
      FakeSocket.last().receive(frame(message(3, 1, "late for general")));
      show(random);
    });
    await historyShown(["in random"]);
    expect(cacheMessages).toHaveBeenCalledWith(1, [message(3, 1, "late for general")]);
    // Every timer due within a second runs at once, the live batch's latest flush included, had it been left running.
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(shownBodies()).toEqual(["in random"]);
    // The control: a message of the channel on show does come through the same way.
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(frame(message(21, 2, "new in random"))));
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(shownBodies()).toEqual(["in random", "new in random"]);
  });

  it.each([
    {
      name: "not in the history: kept after it",
      live: message(3, 1, "just posted"),
      bodies: ["message 1", "message 2", "just posted"],
    },
    { name: "in the history: shown once", live: message(2, 1), bodies: ["message 1", "message 2"] },
  ])("a live message that arrives before the history, $name", async ({ live, bodies }) => {
    const history = pending();
    backend.on(historyRoute(1), history.promise);
    renderChat();
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(frame(live)));
    await act(async () => history.resolve({ body: [message(1, 1), message(2, 1)] }));
    await historyShown(bodies);
  });

  it("leaving a channel unsubscribes and closes its socket before the next channel subscribes", async () => {
    const { show, unmount } = renderChat();
    act(() => FakeSocket.last().accept());
    show(random);
    act(() => FakeSocket.last().accept());
    unmount();
    expect(FakeSocket.journal).toEqual([
      '{"type":"subscribe","channel_id":1}',
      '{"type":"unsubscribe","channel_id":1}',
      "close",
      '{"type":"subscribe","channel_id":2}',
      '{"type":"unsubscribe","channel_id":2}',
      "close",
    ]);
  });

  it("a channel change unsubscribes and closes the old socket before the new channel's history is asked for", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    const seenAtRequest: { journal: string[]; sockets: number }[] = [];
    const getMessages = backend.api.getMessages.bind(backend.api);
    vi.spyOn(backend.api, "getMessages").mockImplementation((id, limit) => {
      seenAtRequest.push({ journal: [...FakeSocket.journal], sockets: FakeSocket.made.length });
      return getMessages(id, limit);
    });
    show(random);
    expect(seenAtRequest).toEqual([
      {
        journal: ['{"type":"subscribe","channel_id":1}', '{"type":"unsubscribe","channel_id":1}', "close"],
        sockets: 1,
      },
    ]);
    expect(FakeSocket.made).toHaveLength(2);
    await historyShown(["in random"]);
  });

  it("a socket that never opened is closed without a frame", () => {
    const { unmount } = renderChat();
    unmount();
    expect(FakeSocket.journal).toEqual(["close"]);
  });

  it("a new client for the same channel reopens the socket and keeps the list until the new history", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    const slow = pending();
    backend.on(historyRoute(1), slow.promise);
    show(general, new ApiClient({ baseUrl: "http://backend.test", getToken: () => "token" }));
    expect(FakeSocket.made).toHaveLength(2);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(shownBodies()).toEqual(["message 1", "message 2"]);
    await act(async () => slow.resolve({ body: [message(1, 1), message(2, 1), message(3, 1)] }));
    expect(shownBodies()).toEqual(["message 1", "message 2", "message 3"]);
  });
});

describe("ChannelChat reconnecting", () => {
  beforeEach(() => {
    backend = startChatTest();
  });

  // Polling helpers such as waitFor stand still on this clock: each step below moves it on purpose.
  beforeEach(() => {
    // A clock that moves only when told, so each wait is measured to the millisecond.
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });

  const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  async function liveChat() {
    const view = renderChat();
    await advance(0);
    expect(shownBodies()).toEqual(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    return view;
  }

  /** Expects the next socket exactly `ms` after now. */
  async function nextSocketAfter(ms: number) {
    const made = FakeSocket.made.length;
    await advance(ms - 1);
    expect(FakeSocket.made).toHaveLength(made);
    await advance(1);
    expect(FakeSocket.made).toHaveLength(made + 1);
  }

  it("a dropped socket comes back after 1 s doubling to 30 s, and the messages missed meanwhile show in order, once", async () => {
    await liveChat();
    expect(liveNote()).toBeNull();
    act(() => FakeSocket.last().drop());
    expect(liveNote()).toHaveTextContent(AWAY);
    for (const wait of [1_000, 2_000, 4_000, 8_000, 16_000, 30_000]) {
      await nextSocketAfter(wait);
      act(() => FakeSocket.last().drop());
    }
    await nextSocketAfter(30_000);
    expect(liveNote()).toHaveTextContent(AWAY);

    const catchUp = pending();
    backend.on(historyRoute(1), catchUp.promise);
    vi.mocked(cacheMessages).mockClear();
    const historyCalls = backend.calls(historyRoute(1)).length;
    FakeSocket.journal = [];
    act(() => FakeSocket.last().accept());
    expect(FakeSocket.journal).toEqual(['{"type":"subscribe","channel_id":1}']);
    expect(backend.calls(historyRoute(1))).toHaveLength(historyCalls + 1);
    // A message posted after the reopen arrives live before the reply that covers the gap.
    act(() => FakeSocket.last().receive(frame(message(5, 1, "live after"))));
    await advance(100);
    expect(shownBodies()).toEqual(["message 1", "message 2", "live after"]);
    // Live messages arrive: the note says only the missed ones are awaited, not that the connection is lost.
    expect(liveNote()).toHaveTextContent(CATCHING_UP);
    await act(async () =>
      catchUp.resolve({ body: [message(2, 1), message(3, 1, "missed a"), message(4, 1, "missed b"), message(5, 1)] }),
    );
    expect(shownBodies()).toEqual(["message 1", "message 2", "missed a", "missed b", "live after"]);
    expect(liveNote()).toBeNull();
    expect(vi.mocked(cacheMessages).mock.calls).toEqual([
      [1, [message(5, 1, "live after")]],
      [1, [message(3, 1, "missed a"), message(4, 1, "missed b")]],
    ]);
    expect(markRead).not.toHaveBeenCalledWith(1, 5);

    // Back to the shortest wait after a good round.
    act(() => FakeSocket.last().drop());
    await nextSocketAfter(1_000);
  });

  it("coming back online reconnects at once, and a socket still connecting is left alone until its time is up", async () => {
    await liveChat();
    act(() => FakeSocket.last().drop());
    await nextSocketAfter(1_000);
    act(() => FakeSocket.last().drop());
    act(() => window.dispatchEvent(new Event("online")));
    expect(FakeSocket.made).toHaveLength(3);
    act(() => window.dispatchEvent(new Event("online")));
    await advance(CONNECT_TIMEOUT_MS - 1);
    expect(FakeSocket.made).toHaveLength(3);
  });

  it("a failed catch-up keeps the note, closes the socket and tries again after a longer wait", async () => {
    await liveChat();
    backend.on(
      historyRoute(1),
      { fail: new Error("network down") },
      { body: [message(1, 1), message(2, 1), message(3, 1)] },
    );
    act(() => FakeSocket.last().drop());
    await nextSocketAfter(1_000);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(FakeSocket.last().readyState).toBe(FakeSocket.CLOSED);
    expect(liveNote()).toHaveTextContent(AWAY);
    expect(screen.queryByRole("alert")).toBeNull();
    await nextSocketAfter(2_000);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(["message 1", "message 2", "message 3"]);
    expect(liveNote()).toBeNull();
  });

  it("the first socket opening asks for no extra history; a refused first socket counts as away", async () => {
    await liveChat();
    expect(backend.calls(historyRoute(1))).toHaveLength(1);
    cleanup();
    renderChat();
    act(() => FakeSocket.last().drop());
    expect(liveNote()).toHaveTextContent(AWAY);
  });

  it("leaving the channel while a retry waits opens no more sockets; the next channel starts connected", async () => {
    const { show, unmount } = await liveChat();
    act(() => FakeSocket.last().drop());
    show(random);
    expect(liveNote()).toBeNull();
    expect(FakeSocket.made).toHaveLength(2);
    act(() => FakeSocket.last().accept());
    await advance(60_000);
    expect(FakeSocket.made).toHaveLength(2);
    act(() => FakeSocket.last().drop());
    unmount();
    await advance(60_000);
    act(() => window.dispatchEvent(new Event("online")));
    expect(FakeSocket.made).toHaveLength(2);
  });
});
