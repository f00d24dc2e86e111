// A catch-up whose larger request fails keeps what the smaller ones brought: shown under the gap line,
// cached with its gap mark, the socket kept live, and the next drop caught up from there.
import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cacheMessages, closeCacheGaps, markCacheGap } from "../localdb";
import { HISTORY_TIME_LIMIT_MS } from "../api";
import { frame, shownBodies, stopChatClock } from "./testing/channelChat";
import {
  CATCHING_UP,
  advance,
  bodies,
  dropAndReopen,
  gapLines,
  limitRoute,
  liveChat,
  liveNote,
  range,
  startCatchUpTest,
} from "./testing/catchUpChat";
import { FakeSocket, message, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import type { FakeFetchAnswer } from "../api/testing";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;
beforeEach(() => {
  backend = startCatchUpTest();
});
afterEach(stopChatClock);

const historyLimits = () =>
  backend.requests
    .filter((request) => request.path.startsWith("/api/messages?"))
    .map((request) => Number(new URL(request.path, "http://backend.test").searchParams.get("limit")));

// The list draws its newest 100 messages, so the gap stays small enough to see whole: the climb's first
// answer is kept here, and catchUpHistory's own tests show that the largest answered one is.
/** 70 missed (m21-m90): the newest 50 are answered at once, the request for 250 as `larger` says. */
function missed70(larger: FakeFetchAnswer) {
  backend.on(limitRoute(50), { body: range(41, 90) });
  backend.on(limitRoute(250), larger);
}

describe("a catch-up whose larger request comes to nothing", () => {
  it.each([
    { name: "goes unanswered", answer: () => pending().promise, wait: HISTORY_TIME_LIMIT_MS },
    { name: "fails with HTTP 503", answer: () => ({ status: 503, body: { error: "busy" } }), wait: 0 },
    { name: "meets a network failure", answer: () => ({ fail: new TypeError("Failed to fetch") }), wait: 0 },
    // Answers that prove nothing about the gap count as failures, never as "nothing missing".
    { name: "answers an empty list", answer: () => ({ body: [] }), wait: 0 },
    { name: "answers an empty body", answer: () => ({ raw: "" }), wait: 0 },
    { name: "answers 204", answer: () => ({ status: 204 }), wait: 0 },
    { name: "answers an object", answer: () => ({ body: { messages: range(21, 90) } }), wait: 0 },
    { name: "answers fewer than the smaller request brought", answer: () => ({ body: range(61, 90) }), wait: 0 },
  ])(
    "$name: the newest 50 show under the gap line, cached with its mark, and the socket stays live",
    async ({ answer, wait }) => {
      await liveChat();
      missed70(answer());
      await dropAndReopen();
      expect(historyLimits()).toEqual([50, 50, 250]);
      const socket = FakeSocket.last();
      // Live while the larger request is out: a message posted now shows at once, under the note.
      act(() => socket.receive(frame(message(91, 1, "m91"))));
      await advance(100);
      if (wait > 0) {
        // The newest 50 are on show under the gap line while the larger request is out, and say so.
        expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(41, 91)]);
        expect(gapLines()).toHaveLength(1);
        await advance(wait - 101);
        expect(liveNote()).toHaveTextContent(CATCHING_UP);
        await advance(1);
      }

      expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(41, 91)]);
      const [gap, ...more] = gapLines();
      expect(more).toEqual([]);
      expect(gap.previousElementSibling).toHaveTextContent("m20");
      expect(gap.nextElementSibling).toHaveTextContent("m41");
      expect(liveNote()).toBeNull();
      // The same socket goes on: nothing is asked again, and live messages keep coming.
      expect(FakeSocket.made).toHaveLength(2);
      expect(socket.readyState).toBe(FakeSocket.OPEN);
      act(() => socket.receive(frame(message(92, 1, "m92"))));
      await advance(100);
      expect(shownBodies().at(-1)).toBe("m92");
      // Well past another deadline, yet short of the next quiet spell's check.
      await advance(2 * HISTORY_TIME_LIMIT_MS);
      expect(historyLimits()).toEqual([50, 50, 250]);
      expect(FakeSocket.made).toHaveLength(2);

      // The cache holds the gap's place before what follows it, and never reads it as closed.
      expect(vi.mocked(markCacheGap).mock.calls.at(-1)).toEqual([1, 20]);
      const cached = vi.mocked(cacheMessages).mock.calls.findIndex(([, rows]) => rows.some((m) => m.id === 41));
      expect(vi.mocked(cacheMessages).mock.calls[cached][1]).toEqual(range(41, 90));
      expect(vi.mocked(cacheMessages).mock.invocationCallOrder[cached]).toBeGreaterThan(
        vi.mocked(markCacheGap).mock.invocationCallOrder.at(-1) ?? Infinity,
      );
      expect(closeCacheGaps).not.toHaveBeenCalledWith(1, expect.arrayContaining([20]));
    },
  );

  it("a late answer to the request given up changes nothing", async () => {
    await liveChat();
    const late = pending();
    missed70(late.promise);
    await dropAndReopen();
    await advance(HISTORY_TIME_LIMIT_MS);
    expect(gapLines()).toHaveLength(1);
    vi.mocked(cacheMessages).mockClear();
    await act(async () => late.resolve({ body: range(1, 90) }));
    await advance(0);
    expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(41, 90)]);
    expect(gapLines()).toHaveLength(1);
    expect(cacheMessages).not.toHaveBeenCalled();
  });

  it("the next drop is caught up from the newest message shown, and the earlier gap line stays", async () => {
    await liveChat();
    missed70({ fail: new TypeError("Failed to fetch") });
    await dropAndReopen();
    expect(gapLines()).toHaveLength(1);

    // Five more missed after the next drop: the first answer reaches m90, so one request does.
    backend.on(limitRoute(50), { body: range(46, 95) });
    vi.mocked(markCacheGap).mockClear();
    await dropAndReopen();
    expect(markCacheGap).toHaveBeenCalledWith(1, 90);
    expect(historyLimits()).toEqual([50, 50, 250, 50]);
    expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(41, 95)]);
    const [gap, ...more] = gapLines();
    expect(more).toEqual([]);
    expect(gap.previousElementSibling).toHaveTextContent("m20");
    expect(vi.mocked(closeCacheGaps).mock.calls.at(-1)?.[1]).toContain(90);
    expect(liveNote()).toBeNull();
  });

  it("a first request that fails brings nothing to keep: the socket is given up and the catch-up run again", async () => {
    await liveChat();
    backend.on(limitRoute(50), { status: 503, body: { error: "busy" } }, { body: range(1, 40) });
    await dropAndReopen();
    expect(FakeSocket.last().readyState).toBe(FakeSocket.CLOSED);
    expect(shownBodies()).toEqual(bodies(1, 20));
    await advance(2_000);
    act(() => FakeSocket.last().accept());
    await advance(0);
    expect(shownBodies()).toEqual(bodies(1, 40));
    expect(gapLines()).toEqual([]);
    expect(liveNote()).toBeNull();
  });
});
