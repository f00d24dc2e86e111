import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Message } from "../api";
import { cacheMessages, closeCacheGaps, loadCacheGaps, loadCachedPage, markCacheGap } from "../localdb";
import { ChannelChat, GAP_TEXT } from "./ChannelChat";
import { channel, FakeSocket, historyRoute, installFakeChatBackend, message, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import { CONNECT_TIMEOUT_MS, IDLE_CHECK_MS } from "./useLiveMessages";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

const AWAY = "Connection lost — reconnecting…";
const OFFLINE = "Offline — showing cached messages";
const general = channel(1, "general");
const newestRoute = historyRoute(1).replace("limit=50", "limit=1");
const limitRoute = (limit: number) => historyRoute(1).replace("limit=50", `limit=${limit}`);

/** Messages `from`..`to` of channel 1, oldest first. */
const range = (from: number, to: number): Message[] =>
  Array.from({ length: to - from + 1 }, (_, i) => message(from + i, 1, `m${from + i}`));
const bodies = (from: number, to: number) => range(from, to).map((m) => m.body);

let backend: FakeChatBackend;

beforeEach(() => {
  // A clock that moves only when told: each wait below is measured to the millisecond.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.clearAllMocks();
  vi.mocked(markCacheGap).mockImplementation(async () => undefined);
  vi.mocked(loadCachedPage).mockImplementation(async () => []);
  vi.mocked(loadCacheGaps).mockImplementation(async () => []);
  backend = installFakeChatBackend();
  backend.on(historyRoute(1), { body: range(1, 20) });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const shownBodies = () => Array.from(document.querySelectorAll("article p")).map((p) => p.textContent ?? "");
const away = () => screen.queryByRole("status");
const gapLines = () => screen.queryAllByRole("separator", { name: GAP_TEXT });
const frame = (payload: Message) => JSON.stringify({ type: "message:new", payload });

/** The chat with its history on show and its first socket open. */
async function liveChat() {
  const view = render(<ChannelChat api={backend.api} channel={general} />);
  await advance(0);
  expect(shownBodies()).toEqual(bodies(1, 20));
  act(() => FakeSocket.last().accept());
  return view;
}

/** Drops the open socket and lets the next one open after the first wait. */
async function dropAndReopen() {
  act(() => FakeSocket.last().drop());
  await advance(1_000);
  act(() => FakeSocket.last().accept());
  await advance(0);
}

describe("catching up after a drop", () => {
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
    expect(away()).toBeNull();
    expect(vi.mocked(cacheMessages).mock.calls.at(-1)).toEqual([1, range(21, 80)]);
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
    expect(away()).toBeNull();
    const marked = vi.mocked(markCacheGap).mock.invocationCallOrder.at(-1) ?? Infinity;
    expect(vi.mocked(markCacheGap).mock.calls.at(-1)).toEqual([1, 20]);
    expect(vi.mocked(cacheMessages).mock.calls.at(-1)).toEqual([1, range(71, 100)]);
    expect(vi.mocked(cacheMessages).mock.invocationCallOrder.at(-1)).toBeGreaterThan(marked);
    expect(closeCacheGaps).not.toHaveBeenCalledWith(1, expect.arrayContaining([20]));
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
  it("is closed once its time is up, and the next one is tried after the usual wait", async () => {
    render(<ChannelChat api={backend.api} channel={general} />);
    await advance(CONNECT_TIMEOUT_MS - 1);
    expect(FakeSocket.made).toHaveLength(1);
    expect(away()).toBeNull();
    await advance(1);
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(away()).toHaveTextContent(AWAY);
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
    expect(away()).toBeNull();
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
    expect(away()).toHaveTextContent(AWAY);
    backend.on(historyRoute(1), { body: [...range(1, 21), message(22, 1, "m22")] });
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 22));
    expect(away()).toBeNull();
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
    expect(away()).toBeNull();
  });

  it("a quiet spell that ends during a catch-up is not lost: the check follows the catch-up", async () => {
    await liveChat();
    const catchUp = pending();
    backend.on(historyRoute(1), catchUp.promise);
    backend.on(newestRoute, { body: [message(20, 1, "m20")] });
    await dropAndReopen();
    await advance(IDLE_CHECK_MS);
    expect(backend.calls(newestRoute)).toHaveLength(0);
    await act(async () => catchUp.resolve({ body: range(1, 20) }));
    expect(away()).toBeNull();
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
    expect(away()).toBeNull();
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
