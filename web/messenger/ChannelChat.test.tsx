import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import type { Channel } from "../api";
import { cacheMessages, loadCachedPage, loadDraft, markRead, saveDraft } from "../localdb";
import { ChannelChat } from "./ChannelChat";
import { CONNECT_TIMEOUT_MS } from "./useLiveMessages";
import { FIRST_SHOWN, SHOWN_STEP } from "./useShownRange";
import {
  channel,
  FakeSocket,
  historyRoute,
  installFakeChatBackend,
  message,
  pending,
  SEND_ROUTE,
} from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;
const general = channel(1, "general");
const random = channel(2, "random");

beforeEach(() => {
  // A draft save outlives its chat by design (400 ms after the last keystroke): on a fake clock that
  // moves with real time it still fires within a test, and the clock's removal below drops it, so it
  // can never land in the next test.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
  vi.clearAllMocks();
  backend = installFakeChatBackend();
  vi.mocked(cacheMessages).mockImplementation(async () => undefined);
  vi.mocked(loadCachedPage).mockImplementation(async () => []);
  vi.mocked(loadDraft).mockImplementation(async () => null);
  vi.mocked(saveDraft).mockImplementation(async () => undefined);
  vi.mocked(markRead).mockImplementation(async () => undefined);
  backend.on(historyRoute(1), { body: [message(1, 1), message(2, 1)] });
  backend.on(historyRoute(2), { body: [message(20, 2, "in random")] });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function shownBodies(): string[] {
  return Array.from(document.querySelectorAll("article p")).map((p) => p.textContent ?? "");
}

const input = () => screen.getByPlaceholderText("Message…") as HTMLInputElement;
const sendButton = () => screen.getByRole("button", { name: "Send" });

function renderChat(shown: Channel = general, api: ApiClient = backend.api) {
  const view = render(<ChannelChat api={api} channel={shown} />);
  return {
    ...view,
    show: (next: Channel, nextApi: ApiClient = api) => view.rerender(<ChannelChat api={nextApi} channel={next} />),
  };
}

async function historyShown(bodies: string[]) {
  await waitFor(() => expect(shownBodies()).toEqual(bodies));
}

function frame(payload: unknown, type = "message:new"): string {
  return JSON.stringify({ type, payload });
}

describe("ChannelChat history", () => {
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

  it("a renamed channel keeps its list and socket; only the header changes", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    show({ ...general, name: "renamed" });
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("#renamed");
    expect(backend.calls(historyRoute(1))).toHaveLength(1);
    expect(FakeSocket.made).toHaveLength(1);
  });

  it("renders a message body as text, never as markup", async () => {
    const hostile = '<img src="x" onerror="window.hit=1"><b>bold</b>';
    backend.on(historyRoute(1), { body: [message(1, 1, hostile)] });
    const { container } = renderChat();
    await historyShown([hostile]);
    expect(container.querySelector("article img, article b")).toBeNull();
  });
});

describe("ChannelChat long channels", () => {
  const many = (count: number, channelId = 1) =>
    Array.from({ length: count }, (_, i) => message(i + 1, channelId, `long ${i + 1}`));
  const bodiesOf = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `long ${from + i}`);
  const scrollToTop = () => {
    const list = screen.getByLabelText("Messages");
    list.scrollTop = 0;
    fireEvent.scroll(list);
  };

  it("draws the newest messages first and every older one, once and in order, as the reader scrolls up", async () => {
    const count = FIRST_SHOWN + SHOWN_STEP + 30;
    backend.on(historyRoute(1), { body: many(count) });
    renderChat();
    await historyShown(bodiesOf(count - FIRST_SHOWN + 1, count));
    scrollToTop();
    await historyShown(bodiesOf(count - FIRST_SHOWN - SHOWN_STEP + 1, count));
    scrollToTop();
    await historyShown(bodiesOf(1, count));
    scrollToTop();
    // A new message scrolls to the end: the drawn part is the newest messages again.
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(frame(message(count + 1, 1, `long ${count + 1}`))));
    await historyShown(bodiesOf(count + 2 - FIRST_SHOWN, count + 1));
  });

  it("a burst of live messages draws only the newest ones; the older stay reachable by scrolling", async () => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    const burst = FIRST_SHOWN + 40;
    act(() => {
      for (let id = 3; id < 3 + burst; id++) FakeSocket.last().receive(frame(message(id, 1, `long ${id}`)));
    });
    await historyShown(bodiesOf(burst + 3 - FIRST_SHOWN, burst + 2));
    scrollToTop();
    await historyShown(["message 1", "message 2", ...bodiesOf(3, burst + 2)]);
  });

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

  it("older cached rows keep the reader on the entry in view and do not scroll the list to its end", async () => {
    const cache = many(FIRST_SHOWN + 20);
    vi.mocked(loadCachedPage).mockImplementation(async (_channel, limit, before) => {
      const end = before === undefined ? cache.length : cache.findIndex((m) => m.id === before.id);
      return cache.slice(Math.max(0, end - limit), end);
    });
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    try {
      renderChat();
      await historyShown(bodiesOf(21, FIRST_SHOWN + 20));
      const list = screen.getByLabelText("Messages");
      let height = 1_000;
      Object.defineProperty(list, "scrollHeight", { configurable: true, get: () => height });
      scrolled.mockClear();
      scrollToTop();
      height = 1_400;
      await historyShown(bodiesOf(1, FIRST_SHOWN + 20));
      expect(list.scrollTop).toBe(400);
      expect(scrolled).not.toHaveBeenCalled();
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("another channel starts again from its newest messages", async () => {
    backend.on(historyRoute(1), { body: many(FIRST_SHOWN + 50) });
    backend.on(historyRoute(2), { body: many(FIRST_SHOWN + 10, 2) });
    const { show } = renderChat();
    await historyShown(bodiesOf(51, FIRST_SHOWN + 50));
    scrollToTop();
    await historyShown(bodiesOf(1, FIRST_SHOWN + 50));
    show(random);
    await historyShown(bodiesOf(11, FIRST_SHOWN + 10));
  });
});

describe("ChannelChat live messages", () => {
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
  const AWAY = "Connection lost — reconnecting…";
  const away = () => screen.queryByRole("status");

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
    expect(away()).toBeNull();
    act(() => FakeSocket.last().drop());
    expect(away()).toHaveTextContent(AWAY);
    for (const wait of [1_000, 2_000, 4_000, 8_000, 16_000, 30_000]) {
      await nextSocketAfter(wait);
      act(() => FakeSocket.last().drop());
    }
    await nextSocketAfter(30_000);
    expect(away()).toHaveTextContent(AWAY);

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
    expect(away()).not.toBeNull();
    await act(async () =>
      catchUp.resolve({ body: [message(2, 1), message(3, 1, "missed a"), message(4, 1, "missed b"), message(5, 1)] }),
    );
    expect(shownBodies()).toEqual(["message 1", "message 2", "missed a", "missed b", "live after"]);
    expect(away()).toBeNull();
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
    expect(away()).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await nextSocketAfter(2_000);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(["message 1", "message 2", "message 3"]);
    expect(away()).toBeNull();
  });

  it("the first socket opening asks for no extra history; a refused first socket counts as away", async () => {
    await liveChat();
    expect(backend.calls(historyRoute(1))).toHaveLength(1);
    cleanup();
    renderChat();
    act(() => FakeSocket.last().drop());
    expect(away()).toHaveTextContent(AWAY);
  });

  it("leaving the channel while a retry waits opens no more sockets; the next channel starts connected", async () => {
    const { show, unmount } = await liveChat();
    act(() => FakeSocket.last().drop());
    show(random);
    expect(away()).toBeNull();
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

describe("ChannelChat drafts", () => {
  it("restores the channel's draft, and each channel shows its own", async () => {
    vi.mocked(loadDraft).mockImplementation(async (id) => (id === 2 ? "half-written" : null));
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "typed in general" } });
    show(random);
    expect(input().value).toBe("");
    await waitFor(() => expect(input().value).toBe("half-written"));
  });

  it("a draft that arrives after the user began typing does not replace the typed text", async () => {
    const draft = pending<string | null>();
    vi.mocked(loadDraft).mockReturnValue(draft.promise);
    renderChat();
    fireEvent.change(input(), { target: { value: "new words" } });
    await act(async () => draft.resolve("old draft"));
    expect(input().value).toBe("new words");
  });

  it("saves the text as typed once typing pauses for 400 ms", async () => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: " h" } });
    act(() => vi.advanceTimersByTime(300));
    fireEvent.change(input(), { target: { value: " hi " } });
    act(() => vi.advanceTimersByTime(399));
    expect(saveDraft).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(vi.mocked(saveDraft).mock.calls).toEqual([[1, " hi "]]);
  });

  it("a save typed in one channel still runs for that channel after a switch, also while typing on in the next", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "for general" } });
    act(() => vi.advanceTimersByTime(200));
    show(random);
    fireEvent.change(input(), { target: { value: "for random" } });
    act(() => vi.advanceTimersByTime(400));
    expect(vi.mocked(saveDraft).mock.calls).toEqual([
      [1, "for general"],
      [2, "for random"],
    ]);
  });

  it("a pending save still runs after the chat goes away", async () => {
    const { unmount } = renderChat();
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "unsent" } });
    unmount();
    act(() => vi.advanceTimersByTime(400));
    expect(saveDraft).toHaveBeenCalledWith(1, "unsent");
  });
});

describe("ChannelChat sending", () => {
  it("sends the trimmed text, shows the reply, clears the input and the draft, caches it and marks it read", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    // Clock stopped, so the reply surely lands inside the 400 ms of the last keystroke however slow the run.
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "  hello there \n" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await act(async () => reply.resolve({ status: 201, body: message(3, 1, "hello there") }));
    expect(shownBodies()).toEqual(["message 1", "message 2", "hello there"]);
    expect(backend.calls(SEND_ROUTE).map((r) => r.body)).toEqual([{ channel_id: 1, body: "hello there" }]);
    expect(input().value).toBe("");
    act(() => vi.advanceTimersByTime(1000));
    // The debounced save of the sent text was cancelled: only the deletion reached the store.
    expect(vi.mocked(saveDraft).mock.calls).toEqual([[1, ""]]);
    expect(cacheMessages).toHaveBeenLastCalledWith(1, [message(3, 1, "hello there")]);
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
  });

  it.each([
    { name: "blanks with Enter", text: "   ", key: { key: "Enter" } },
    { name: "blanks with the button", text: " \t ", key: null },
    { name: "Shift+Enter", text: "hello", key: { key: "Enter", shiftKey: true } },
    { name: "Enter that picks an input method's candidate", text: "你好", key: { key: "Enter", isComposing: true } },
    { name: "Enter that ends a composition in WebKit", text: "你好", key: { key: "Enter", keyCode: 229 } },
  ])("$name sends nothing", async ({ text, key }) => {
    renderChat();
    fireEvent.change(input(), { target: { value: text } });
    if (key) fireEvent.keyDown(input(), key);
    else fireEvent.click(sendButton());
    await act(async () => {});
    expect(backend.calls(SEND_ROUTE)).toEqual([]);
    expect(input().value).toBe(text);
  });

  it("Enter with Ctrl sends too; a second Enter while the send is under way sends nothing", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    fireEvent.change(input(), { target: { value: "once" } });
    fireEvent.keyDown(input(), { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(sendButton()).toBeDisabled());
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.click(sendButton());
    await act(async () => reply.resolve({ body: message(3, 1, "once") }));
    expect(backend.calls(SEND_ROUTE)).toHaveLength(1);
    expect(sendButton()).toBeEnabled();
  });

  it.each([
    { name: "the socket frame first", frameFirst: true },
    { name: "the reply first", frameFirst: false },
  ])("the own message is shown once with $name", async ({ frameFirst }) => {
    const reply = pending();
    const own = message(3, 1, "mine");
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    fireEvent.change(input(), { target: { value: "mine" } });
    fireEvent.click(sendButton());
    if (frameFirst) act(() => FakeSocket.last().receive(frame(own)));
    await act(async () => reply.resolve({ body: own }));
    if (!frameFirst) act(() => FakeSocket.last().receive(frame(own)));
    expect(shownBodies()).toEqual(["message 1", "message 2", "mine"]);
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
  });

  it("text typed while the send is under way stays in the input and its draft is kept", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "first" } });
    fireEvent.click(sendButton());
    fireEvent.change(input(), { target: { value: "second thought" } });
    await act(async () => reply.resolve({ body: message(3, 1, "first") }));
    expect(shownBodies()).toEqual(["message 1", "message 2", "first"]);
    expect(input().value).toBe("second thought");
    expect(saveDraft).not.toHaveBeenCalledWith(1, "");
  });

  it.each([
    {
      name: "the backend's error text",
      answer: { status: 403, body: { error: "Not a member" } },
      shown: "Not a member",
    },
    { name: "a status alone", answer: { status: 500, raw: "" }, shown: "HTTP 500" },
    { name: "a failure without a message", answer: { fail: 42 }, shown: "Send failed" },
    { name: "an error whose message is empty", answer: { fail: new Error("") }, shown: "" },
    { name: "a reply without a body", answer: { status: 204 }, shown: "Send failed" },
    { name: "a reply that is no message", answer: { body: { ok: true } }, shown: "Send failed" },
  ])("a send that fails with $name keeps the text and appends nothing", async ({ answer, shown }) => {
    backend.on(SEND_ROUTE, answer);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "keep me" } });
    fireEvent.click(sendButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(input().value).toBe("keep me");
    expect(shownBodies()).toEqual(["message 1", "message 2"]);
    expect(sendButton()).toBeEnabled();
    expect(saveDraft).not.toHaveBeenCalledWith(1, "");
    // Only the history's read mark; nothing for the failed send.
    expect(vi.mocked(markRead).mock.calls).toEqual([[1, 2]]);
  });

  it("a blank send leaves a shown error; the next real send clears it", async () => {
    backend.on(SEND_ROUTE, { status: 500, body: { error: "Boom" } }, { body: message(3, 1, "again") });
    renderChat();
    fireEvent.change(input(), { target: { value: "again" } });
    fireEvent.click(sendButton());
    await screen.findByText("Boom");
    fireEvent.change(input(), { target: { value: "  " } });
    fireEvent.click(sendButton());
    expect(screen.getByText("Boom")).toBeInTheDocument();
    fireEvent.change(input(), { target: { value: "again" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("a successful send hides the offline note and keeps the cached list", async () => {
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    vi.mocked(loadCachedPage).mockResolvedValue([message(1, 1, "cached")]);
    backend.on(SEND_ROUTE, { body: message(7, 1, "back online") });
    renderChat();
    await screen.findByText("Offline — showing cached messages");
    fireEvent.change(input(), { target: { value: "back online" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(screen.queryByText("Offline — showing cached messages")).toBeNull());
    expect(shownBodies()).toEqual(["cached", "back online"]);
  });

  it("a send answered after a quick switch away does not leave the sent text behind as the channel's draft", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "sent quickly" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    show(random);
    await act(async () => reply.resolve({ body: message(3, 1, "sent quickly") }));
    await act(async () => {});
    act(() => vi.advanceTimersByTime(1000));
    expect(saveDraft).not.toHaveBeenCalledWith(1, "sent quickly");
    expect(markRead).toHaveBeenCalledWith(1, 3);
  });

  it("a reply of a send from the channel that was left changes nothing in the new one", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    vi.mocked(loadDraft).mockImplementation(async (id) => (id === 1 ? "to general" : null));
    const { show } = renderChat();
    await waitFor(() => expect(input().value).toBe("to general"));
    fireEvent.click(sendButton());
    await waitFor(() => expect(sendButton()).toBeDisabled());
    show(random);
    expect(sendButton()).toBeEnabled();
    await historyShown(["in random"]);
    fireEvent.change(input(), { target: { value: "to random" } });
    await act(async () => reply.resolve({ body: message(3, 1, "to general") }));
    expect(shownBodies()).toEqual(["in random"]);
    expect(input().value).toBe("to random");
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
    // The left channel's draft was the text just sent, so it goes.
    await waitFor(() => expect(saveDraft).toHaveBeenCalledWith(1, ""));
  });
});
