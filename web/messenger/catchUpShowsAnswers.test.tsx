// A catch-up shows each answer as it comes: the newest missed messages under the gap line at once, each
// larger answer filling in above them, and the line gone once an answer reaches the last message shown
// before the drop; the cache keeps its gap mark in step.
import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { cacheMessages, closeCacheGaps, markCacheGap } from "../localdb";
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

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;
beforeEach(() => {
  backend = startCatchUpTest();
});
afterEach(stopChatClock);

/** Scrolls to the top until every message of the list is drawn (the list draws its newest ones first). */
async function drawAll(): Promise<string[]> {
  const list = screen.getByLabelText("Messages");
  for (let before = -1; shownBodies().length !== before; ) {
    before = shownBodies().length;
    fireEvent.scroll(list);
    await advance(0);
  }
  return shownBodies();
}

/** The bodies of the messages just above and below the one gap line drawn. */
function aroundTheGap(): [string, string] {
  const [gap, ...more] = gapLines();
  expect(more).toEqual([]);
  const body = (entry: Element | null) => entry?.querySelector("p")?.textContent ?? "";
  return [body(gap.previousElementSibling), body(gap.nextElementSibling)];
}

const cachedRows = () => vi.mocked(cacheMessages).mock.calls.at(-1)?.[1];

it("400 missed: the newest 50 show at once under the gap line, each larger answer fills in above them, the last removes the line", async () => {
  await liveChat();
  // m21-m420 are posted while the socket is away; the answers for 250 and 1,250 wait until released.
  const larger = pending();
  const largest = pending();
  backend.on(limitRoute(50), { body: range(371, 420) });
  backend.on(limitRoute(250), larger.promise);
  backend.on(limitRoute(1_250), largest.promise);
  await dropAndReopen();

  expect(await drawAll()).toEqual([...bodies(1, 20), ...bodies(371, 420)]);
  expect(aroundTheGap()).toEqual(["m20", "m371"]);
  expect(liveNote()).toHaveTextContent(CATCHING_UP);
  // The cache holds the gap's place before the rows that follow it.
  expect(cachedRows()).toEqual(range(371, 420));
  expect(vi.mocked(markCacheGap).mock.calls.at(-1)).toEqual([1, 20]);
  expect(vi.mocked(markCacheGap).mock.invocationCallOrder.at(-1)).toBeLessThan(
    vi.mocked(cacheMessages).mock.invocationCallOrder.at(-1) ?? -Infinity,
  );
  // Live meanwhile: a new message goes last.
  act(() => FakeSocket.last().receive(frame(message(421, 1, "m421"))));
  await advance(100);

  await act(async () => larger.resolve({ body: range(171, 420) }));
  await advance(0);
  expect(await drawAll()).toEqual([...bodies(1, 20), ...bodies(171, 421)]);
  expect(aroundTheGap()).toEqual(["m20", "m171"]);
  expect(liveNote()).toHaveTextContent(CATCHING_UP);
  expect(cachedRows()).toEqual(range(171, 370));
  expect(closeCacheGaps).not.toHaveBeenCalledWith(1, expect.arrayContaining([20]));

  await act(async () => largest.resolve({ body: range(1, 420) }));
  await advance(0);
  expect(await drawAll()).toEqual(bodies(1, 421));
  expect(gapLines()).toEqual([]);
  expect(liveNote()).toBeNull();
  expect(cachedRows()).toEqual(range(21, 170));
  expect(vi.mocked(closeCacheGaps).mock.calls.at(-1)?.[1]).toContain(20);
  // The socket that came back carried it all: nothing was asked twice.
  expect(FakeSocket.made).toHaveLength(2);
  expect(backend.requests.filter((request) => request.path.startsWith("/api/messages?"))).toHaveLength(4);
});

it("an answer shown before the socket drops again stays, and the next catch-up climbs from the same place", async () => {
  await liveChat();
  backend.on(limitRoute(50), { body: range(71, 120) });
  backend.on(limitRoute(250), pending().promise);
  await dropAndReopen();
  expect(shownBodies()).toEqual([...bodies(1, 20), ...bodies(71, 120)]);
  const given = backend.calls(limitRoute(250))[0];

  // The socket goes while the larger request is out: that request is given up at once.
  vi.mocked(markCacheGap).mockClear();
  backend.on(limitRoute(50), { body: range(76, 125) });
  backend.on(limitRoute(250), { body: range(1, 125) });
  act(() => FakeSocket.last().drop());
  expect(given.signal?.aborted).toBe(true);
  // The second try in a row: it waits 2 s.
  await advance(2_000);
  act(() => FakeSocket.last().accept());
  await advance(0);
  // Still caught up from m20, the last message shown before the first drop.
  expect(markCacheGap).not.toHaveBeenCalledWith(1, 120);
  expect(await drawAll()).toEqual(bodies(1, 125));
  expect(gapLines()).toEqual([]);
  expect(liveNote()).toBeNull();
});
