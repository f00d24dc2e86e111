import { describe, expect, it, vi } from "vitest";
import type { ApiClient, Message } from "../api";
import { catchUpHistory } from "./catchUpHistory";
import { message } from "./testing/fakeChatBackend";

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
    { name: "the anchor is the oldest answered", count: 1_000, anchor: 951, limits: [50], whole: true, first: 951 },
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

  it("a failed request fails the catch-up; one no longer wanted ends it with nothing", async () => {
    const channel = channelOf(1_000);
    channel.getMessages.mockResolvedValueOnce(channel.all.slice(950)).mockRejectedValueOnce(new Error("HTTP 502"));
    await expect(catchUpHistory(channel.api, 1, channel.all[0])).rejects.toThrow("HTTP 502");

    let wanted = true;
    channel.getMessages.mockImplementationOnce(async () => {
      wanted = false;
      return channel.all.slice(950);
    });
    await expect(catchUpHistory(channel.api, 1, channel.all[0], () => wanted)).resolves.toBeNull();
    expect(channel.getMessages).toHaveBeenCalledTimes(3);
  });
});
