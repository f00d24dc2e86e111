import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient, HISTORY_TIME_LIMIT_MS, NoAnswerInTime, noAnswerText } from "../api";
import type { Message } from "../api";
import { installFakeFetch } from "../api/testing";
import type { FakeFetchAnswer, FakeReply } from "../api/testing";
import { catchUpHistory } from "./catchUpHistory";
import type { CaughtUp } from "./catchUpHistory";
import { message, pending } from "./testing/fakeChatBackend";

/** A channel of `count` messages (ids 1..count) whose history call answers the newest `limit`, at most `cap`. */
function channelOf(count: number, cap = Infinity) {
  const all = Array.from({ length: count }, (_, i) => message(i + 1, 1));
  const getMessages = vi.fn(async (_channel: number, limit = 50) =>
    all.slice(Math.max(0, count - Math.min(limit, cap))),
  );
  return { api: { getMessages } as unknown as ApiClient, getMessages, all };
}

describe("catchUpHistory", () => {
  it.each([
    { name: "no message on show: one request", count: 130, anchor: null, limits: [50], whole: true, first: 81 },
    { name: "a gap inside the first answer", count: 130, anchor: 100, limits: [50], whole: true, first: 100 },
    { name: "60 missed of 130", count: 130, anchor: 70, limits: [50, 250], whole: true, first: 70 },
    { name: "75 missed of 1,000", count: 1_000, anchor: 925, limits: [50, 250], whole: true, first: 925 },
    {
      // Others of the anchor's time may have been cut off behind it: it is asked again.
      name: "the anchor is the oldest of a full answer",
      count: 1_000,
      anchor: 951,
      limits: [50, 250],
      whole: true,
      first: 951,
    },
    {
      name: "the anchor is the oldest of all the backend has",
      count: 30,
      anchor: 1,
      limits: [50],
      whole: true,
      first: 1,
    },
    {
      name: "more missed than the ceiling: given up there",
      count: 7_000,
      anchor: 1_000,
      limits: [50, 250, 1_250, 5_000],
      whole: false,
      first: 2_001,
    },
    {
      name: "a backend that answers at most 100: given up when an answer falls short",
      count: 1_000,
      anchor: 500,
      cap: 100,
      limits: [50, 250],
      whole: false,
      first: 901,
    },
  ])("$name", async ({ count, anchor, cap, limits, whole, first }) => {
    const channel = channelOf(count, cap);
    const caught = await catchUpHistory(channel.api, 1, anchor === null ? undefined : channel.all[anchor - 1]);
    expect(channel.getMessages.mock.calls.map(([, limit]) => limit)).toEqual(limits);
    expect(caught?.whole).toBe(whole);
    expect(caught?.history[0].id).toBe(first);
    expect(caught?.history.at(-1)?.id).toBe(count);
  });

  it("an answer older than an anchor it does not hold reaches it (the anchor is gone from the backend)", async () => {
    const channel = channelOf(130);
    const gone: Message = { ...message(1_000, 1), created_at: channel.all[110].created_at };
    await expect(catchUpHistory(channel.api, 1, gone)).resolves.toEqual({
      history: channel.all.slice(110),
      whole: true,
    });
  });

  it("a message at the anchor's time that is not the anchor is no proof: it asks for more", async () => {
    const channel = channelOf(130);
    const anchor = { ...channel.all[79], id: 5_000 };
    const caught = await catchUpHistory(channel.api, 1, { ...anchor, created_at: channel.all[80].created_at });
    expect(channel.getMessages.mock.calls.map(([, limit]) => limit)).toEqual([50, 250]);
    expect(caught?.whole).toBe(true);
  });

  it("a failed first request fails the catch-up: nothing was brought", async () => {
    const channel = channelOf(1_000);
    channel.getMessages.mockRejectedValueOnce(new Error("HTTP 502"));
    await expect(catchUpHistory(channel.api, 1, channel.all[0])).rejects.toThrow("HTTP 502");
  });

  it("a later request that fails ends the climb with what the largest answered one brought, not whole", async () => {
    // 900 missed after m100: the answers for 50 and 250 fall short of it, the one for 1,250 fails.
    const channel = channelOf(1_000);
    channel.getMessages
      .mockResolvedValueOnce(channel.all.slice(-50))
      .mockResolvedValueOnce(channel.all.slice(-250))
      .mockRejectedValueOnce(new Error("HTTP 503"));
    const caught = await catchUpHistory(channel.api, 1, channel.all[99]);
    expect(channel.getMessages.mock.calls.map(([, limit]) => limit)).toEqual([50, 250, 1_250]);
    expect(caught).toEqual({ history: channel.all.slice(-250), whole: false });
  });

  it.each([
    { name: "when an answer comes", fails: false },
    { name: "when a later request fails", fails: true },
  ])("one no longer wanted $name ends with nothing", async ({ fails }) => {
    const channel = channelOf(1_000);
    let wanted = true;
    channel.getMessages.mockResolvedValueOnce(channel.all.slice(-50)).mockImplementationOnce(async () => {
      wanted = false;
      if (fails) throw new Error("HTTP 503");
      return channel.all.slice(-250);
    });
    await expect(catchUpHistory(channel.api, 1, channel.all[0], { wanted: () => wanted })).resolves.toBeNull();
    expect(channel.getMessages).toHaveBeenCalledTimes(2);
  });
});

/** A message of channel 1 posted at the given second of the test's minute (by default its id). */
const at = (id: number, second = id): Message => ({
  ...message(id, 1),
  created_at: new Date(Date.UTC(2025, 4, 1, 12, 0, second)).toISOString(),
});
/** Messages `from`..`to`, each at the second of its id, oldest first. */
const run = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => at(from + i));
const idsOf = (messages: readonly Message[]) => messages.map((m) => m.id);

/** A backend that gives these answers in turn, whatever the limit. */
function answering(...answers: Message[][]) {
  const getMessages = vi.fn(
    async (_channel: number, _limit: number) =>
      answers[Math.min(getMessages.mock.calls.length - 1, answers.length - 1)],
  );
  return { api: { getMessages } as unknown as ApiClient, getMessages };
}

describe("catchUpHistory with an answer out of order", () => {
  it.each([
    {
      name: "newest first: put in order, taken from the anchor on",
      anchor: at(100),
      answers: [run(81, 130).reverse()],
      limits: [50],
      whole: true,
      history: idsOf(run(100, 130)),
    },
    {
      name: "a missed message of the anchor's time before the anchor",
      anchor: at(10),
      answers: [[at(9), at(11, 10), at(10), at(12)]],
      limits: [50],
      whole: true,
      history: [10, 11, 12],
    },
    {
      name: "shuffled, the anchor gone from the backend: all from its time on, none older",
      anchor: at(1_000, 110),
      answers: [[...run(111, 130), at(110), ...run(81, 109)].reverse()],
      limits: [50],
      whole: true,
      history: idsOf(run(110, 130)),
    },
    {
      // A backend that orders ties by falling id cut 81 off behind the anchor; the next answer holds it.
      name: "a full answer cut at the anchor's time: asked again, what the cut left out comes back",
      anchor: at(80),
      answers: [
        [at(80), ...run(82, 130)],
        [...run(1, 79), at(81, 80), at(80), ...run(82, 130)],
      ],
      limits: [50, 250],
      whole: true,
      history: [80, 81, ...idsOf(run(82, 130))],
    },
    {
      name: "the anchor gone and nothing older: not whole, its time and after in order",
      anchor: at(10),
      answers: [[at(12), at(11, 10), at(9, 10)]],
      limits: [50],
      whole: false,
      history: [9, 11, 12],
    },
    {
      name: "an older message last in the answer still reaches the anchor",
      anchor: at(50, 60),
      answers: [[at(61), at(51, 60), at(62), at(40)]],
      limits: [50],
      whole: true,
      history: [51, 61, 62],
    },
  ])("$name", async ({ anchor, answers, limits, whole, history }) => {
    const backend = answering(...answers);
    const caught = await catchUpHistory(backend.api, 1, anchor);
    expect(backend.getMessages.mock.calls.map(([, limit]) => limit)).toEqual(limits);
    expect(caught?.whole).toBe(whole);
    expect(idsOf(caught?.history ?? [])).toEqual(history);
  });
});

it("an anchor whose time fills every answer up to the ceiling: not whole, and the anchor is not in the history", async () => {
  // 7,000 messages of one second: no answer can show that nothing of that time was cut off.
  const all = Array.from({ length: 7_000 }, (_, i) => at(i + 1, 0));
  const getMessages = vi.fn(async (_channel: number, limit: number) => all.slice(all.length - limit));
  const caught = await catchUpHistory({ getMessages } as unknown as ApiClient, 1, all[2_000]);
  expect(getMessages.mock.calls.map(([, limit]) => limit)).toEqual([50, 250, 1_250, 5_000]);
  expect(caught?.whole).toBe(false);
  expect(caught?.history[0].id).toBe(2_002);
  expect(caught?.history).toHaveLength(4_999);
});

describe("catchUpHistory with an answer it cannot build on", () => {
  // 900 missed after m100: the first answer brings the newest 50, short of the anchor; the next, larger
  // one answers as `larger` says. Such an answer proves nothing, so the 50 are kept, not whole.
  it.each<{ name: string; larger: (all: Message[]) => unknown }>([
    { name: "an empty list", larger: () => [] },
    { name: "an empty body (no value)", larger: () => undefined },
    { name: "an object", larger: () => ({ messages: [] }) },
    { name: "null", larger: () => null },
    { name: "fewer messages than the smaller answer", larger: (all) => all.slice(-49) },
  ])("$name after a first answer of 50 that misses the anchor", async ({ larger }) => {
    const channel = channelOf(1_000);
    channel.getMessages
      .mockResolvedValueOnce(channel.all.slice(-50))
      .mockResolvedValueOnce(larger(channel.all) as Message[]);
    const caught = await catchUpHistory(channel.api, 1, channel.all[99]);
    expect(channel.getMessages.mock.calls.map(([, limit]) => limit)).toEqual([50, 250]);
    expect(caught).toEqual({ history: channel.all.slice(-50), whole: false });
  });

  it.each<{ name: string; first: unknown }>([
    { name: "an empty body", first: undefined },
    { name: "an object", first: { error: "none" } },
  ])("a first answer that is $name fails the catch-up: nothing was brought", async ({ first }) => {
    const channel = channelOf(1_000);
    channel.getMessages.mockResolvedValueOnce(first as Message[]);
    await expect(catchUpHistory(channel.api, 1, channel.all[0])).rejects.toThrow(/not a list/);
  });
});

describe("catchUpHistory's answers as they come", () => {
  it("hands on each answer short of the anchor, each holding the one before, then answers the whole", async () => {
    const channel = channelOf(2_000);
    const parts: CaughtUp[] = [];
    const caught = await catchUpHistory(channel.api, 1, channel.all[999], {
      onShortAnswer: (part) => parts.push(part),
    });
    expect(channel.getMessages.mock.calls.map(([, limit]) => limit)).toEqual([50, 250, 1_250]);
    expect(parts).toEqual([
      { history: channel.all.slice(-50), whole: false },
      { history: channel.all.slice(-250), whole: false },
    ]);
    expect(caught).toEqual({ history: channel.all.slice(999), whole: true });
  });

  it("hands on nothing when the first answer reaches the anchor, nor the last answer of a climb", async () => {
    const parts: CaughtUp[] = [];
    const near = channelOf(130);
    await catchUpHistory(near.api, 1, near.all[99], { onShortAnswer: (part) => parts.push(part) });
    const far = channelOf(7_000);
    const caught = await catchUpHistory(far.api, 1, far.all[999], { onShortAnswer: (part) => parts.push(part) });
    expect(parts.map((part) => part.history.length)).toEqual([50, 250, 1_250]);
    expect(caught).toEqual({ history: far.all.slice(-5_000), whole: false });
  });
});

describe("catchUpHistory's deadline", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.clearAllTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const limitRoute = (limit: number) => `GET /api/messages?channel_id=1&limit=${limit}`;
  /**
   * A channel of 7,000 behind the real client: the history answers the newest `limit` at once, but for
   * the limits in `held`, which are never answered.
   */
  function holding(...held: number[]) {
    const all = Array.from({ length: 7_000 }, (_, i) => message(i + 1, 1));
    const backend = installFakeFetch();
    const answers = new Map<number, FakeFetchAnswer>();
    for (const limit of [50, 250, 1_250, 5_000]) {
      const answer: FakeFetchAnswer = held.includes(limit)
        ? pending().promise
        : { body: all.slice(all.length - limit) };
      answers.set(limit, answer);
      backend.on(limitRoute(limit), answer);
    }
    const api = new ApiClient({ baseUrl: "http://backend.test", getToken: () => "token" });
    const signalOf = (limit: number) => backend.calls(limitRoute(limit))[0]?.signal;
    return { all, api, backend, signalOf };
  }

  it("the first request left unanswered is aborted at its deadline and fails the catch-up", async () => {
    const channel = holding(50);
    const failed = vi.fn();
    catchUpHistory(channel.api, 1, channel.all[999]).then(undefined, failed);
    await vi.advanceTimersByTimeAsync(HISTORY_TIME_LIMIT_MS - 1);
    expect(channel.signalOf(50)?.aborted).toBe(false);
    expect(failed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(channel.signalOf(50)?.aborted).toBe(true);
    expect(failed).toHaveBeenCalledWith(expect.any(NoAnswerInTime));
    expect(failed.mock.calls[0][0]).toHaveProperty("message", noAnswerText(HISTORY_TIME_LIMIT_MS));
    expect(channel.backend.requests).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a later request left unanswered is aborted at its deadline; the climb ends with what the answered ones brought", async () => {
    // 6,000 missed: 50, 250 and 1,250 are answered at once, the request for 5,000 is held.
    const channel = holding(5_000);
    const settled = vi.fn();
    catchUpHistory(channel.api, 1, channel.all[999]).then(settled);
    await vi.advanceTimersByTimeAsync(0);
    expect(channel.backend.requests.map((request) => request.path)).toEqual(
      [50, 250, 1_250, 5_000].map((limit) => limitRoute(limit).slice(4)),
    );
    await vi.advanceTimersByTimeAsync(HISTORY_TIME_LIMIT_MS - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(channel.signalOf(5_000)?.aborted).toBe(true);
    expect(settled).toHaveBeenCalledWith({ history: channel.all.slice(-1_250), whole: false });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a signal given up aborts the request under way and ends the catch-up with nothing", async () => {
    const channel = holding(250);
    const stop = new AbortController();
    let wanted = true;
    const caught = catchUpHistory(channel.api, 1, channel.all[999], { wanted: () => wanted, signal: stop.signal });
    await vi.advanceTimersByTimeAsync(0);
    expect(channel.signalOf(250)?.aborted).toBe(false);
    wanted = false;
    stop.abort();
    expect(channel.signalOf(250)?.aborted).toBe(true);
    await expect(caught).resolves.toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("each request has a deadline of its own: slow answers within it carry the climb on", async () => {
    const channel = holding();
    const justInTime = (limit: number) =>
      new Promise<FakeReply>((resolve) =>
        setTimeout(() => resolve({ body: channel.all.slice(-limit) }), HISTORY_TIME_LIMIT_MS - 1),
      );
    // The answer for 250 starts its wait when the one for 50 is in, as the request does.
    channel.backend.on(
      limitRoute(50),
      justInTime(50).then((answer) => {
        channel.backend.on(limitRoute(250), justInTime(250));
        return answer;
      }),
    );
    const caught = catchUpHistory(channel.api, 1, channel.all[6_899]);
    await vi.advanceTimersByTimeAsync(2 * (HISTORY_TIME_LIMIT_MS - 1));
    await expect(caught).resolves.toMatchObject({ whole: true });
    expect(channel.backend.requests).toHaveLength(2);
    expect(channel.backend.requests.some((request) => request.signal?.aborted)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
