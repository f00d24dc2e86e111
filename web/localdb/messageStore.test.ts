import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Message } from "../api";
import { FAKE_DATA_DIR, installFakeSqlHost, type FakeSqlHost } from "./testing/fakeSqlHost";

type Modules = typeof import("./localDb") & typeof import("./messageStore");

const FILE = `sqlite:${FAKE_DATA_DIR}/tarvo-local.db`;
let host: FakeSqlHost;
let store: Modules;

const msg = (id: number, created_at: string, extra: Partial<Message> = {}): Message => ({
  id,
  channel_id: 7,
  user_id: 3,
  user_login: "ann",
  body: `body ${id}`,
  created_at,
  ...extra,
});

async function loadModules(): Promise<Modules> {
  vi.resetModules();
  return { ...(await import("./localDb")), ...(await import("./messageStore")) };
}

beforeEach(async () => {
  host = await installFakeSqlHost();
  store = await loadModules();
});

afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

async function openDb(): Promise<void> {
  await store.initLocalDb();
  host.calls.length = 0;
}

const rows = (sql: string) => host.query(FILE, sql);

describe("without an open database", () => {
  const operations: Array<[string, (s: Modules) => Promise<unknown>, unknown]> = [
    ["cacheMessages", (s) => s.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z")]), undefined],
    ["loadCachedMessages", (s) => s.loadCachedMessages(7), []],
    ["loadCachedPage", (s) => s.loadCachedPage(7, 100), []],
    ["markCacheGap", (s) => s.markCacheGap(7, 1), undefined],
    ["markCacheGapBefore", (s) => s.markCacheGapBefore(7, msg(1, "2025-01-01T00:00:00.000Z")), undefined],
    ["closeCacheGaps", (s) => s.closeCacheGaps(7, [1]), undefined],
    ["loadCacheGaps", (s) => s.loadCacheGaps(7), []],
    ["saveDraft", (s) => s.saveDraft(7, "hi"), undefined],
    ["loadDraft", (s) => s.loadDraft(7), null],
    ["markRead", (s) => s.markRead(7, 1), undefined],
  ];

  it.each(operations)("%s ends at once without a host call", async (_name, run, expected) => {
    await expect(run(store)).resolves.toEqual(expected);
    expect(host.calls).toEqual([]);
  });

  it.each(operations)("%s ends at once outside the desktop host", async (_name, run, expected) => {
    host.uninstall();
    store = await loadModules();
    await store.initLocalDb();
    await expect(run(store)).resolves.toEqual(expected);
    expect(host.calls).toEqual([]);
  });
});

describe("message cache", () => {
  beforeEach(openDb);

  it("an empty list makes no host call", async () => {
    await store.cacheMessages(7, []);
    expect(host.calls).toEqual([]);
  });

  it("stores under the given channel and reads back oldest first by created_at", async () => {
    await store.cacheMessages(7, [
      msg(3, "2025-01-03T00:00:00.000Z", { channel_id: 9 }),
      msg(1, "2025-01-01T00:00:00.000Z"),
      msg(2, "2025-01-02T00:00:00.000Z"),
    ]);
    await store.cacheMessages(8, [msg(4, "2025-01-04T00:00:00.000Z")]);
    const cached = await store.loadCachedMessages(7);
    expect(cached.map((m) => [m.id, m.channel_id])).toEqual([
      [1, 7],
      [2, 7],
      [3, 7],
    ]);
    expect(cached[0]).toEqual(msg(1, "2025-01-01T00:00:00.000Z"));
  });

  it("reads pages from the newest back to the oldest, none skipped or repeated where times are equal", async () => {
    // Ids 1-25, two to a second, out of order, beside another channel's rows.
    const list = Array.from({ length: 25 }, (_, i) =>
      msg(25 - i, new Date(Date.UTC(2025, 0, 1) + Math.floor((24 - i) / 2) * 1000).toISOString()),
    );
    await store.cacheMessages(7, list);
    await store.cacheMessages(8, [msg(99, "2030-01-01T00:00:00.000Z")]);
    const pages: number[][] = [];
    let page = await store.loadCachedPage(7, 10);
    while (page.length > 0) {
      pages.push(page.map((m) => m.id));
      page = await store.loadCachedPage(7, 10, page[0]);
    }
    expect(pages).toEqual([
      [16, 17, 18, 19, 20, 21, 22, 23, 24, 25],
      [6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
      [1, 2, 3, 4, 5],
    ]);
    expect(await store.loadCachedPage(7, 3)).toEqual(list.slice(0, 3).reverse());
  });

  it("caching a message again keeps one row with the second call's values and time", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-05-01T12:00:00.000Z"));
    await store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z"), msg(2, "2025-01-02T00:00:00.000Z")]);
    vi.setSystemTime(new Date("2025-05-02T08:30:00.123Z"));
    await store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z", { body: "edited", user_login: "bob" })]);
    expect(rows("SELECT id, body, user_login, cached_at FROM message_cache ORDER BY id")).toEqual([
      { id: 1, body: "edited", user_login: "bob", cached_at: "2025-05-02T08:30:00.123Z" },
      { id: 2, body: "body 2", user_login: "ann", cached_at: "2025-05-01T12:00:00.000Z" },
    ]);
  });

  it("asks for the cached rows as lists under their column names, in the full read and in pages alike", async () => {
    await store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z"), msg(2, "2025-01-02T00:00:00.000Z")]);
    host.calls.length = 0;
    await expect(store.loadCachedMessages(7)).resolves.toEqual([
      msg(1, "2025-01-01T00:00:00.000Z"),
      msg(2, "2025-01-02T00:00:00.000Z"),
    ]);
    await expect(store.loadCachedPage(7, 1)).resolves.toEqual([msg(2, "2025-01-02T00:00:00.000Z")]);
    const newest = msg(2, "2025-01-02T00:00:00.000Z");
    await expect(store.loadCachedPage(7, 5, newest)).resolves.toEqual([msg(1, "2025-01-01T00:00:00.000Z")]);
    expect(host.calls.map((c) => [c.cmd, (c.args as { rowForm?: unknown }).rowForm])).toEqual([
      ["plugin:sql|select", "arrays"],
      ["plugin:sql|select", "arrays"],
      ["plugin:sql|select", "arrays"],
    ]);
  });

  it("reads NULL author fields back as 0 and the empty text", async () => {
    host.files
      .get(FILE)!
      .run("INSERT INTO message_cache VALUES (5, 7, NULL, NULL, 'hi', '2025-01-01T00:00:00.000Z', 'x')");
    await expect(store.loadCachedMessages(7)).resolves.toEqual([
      { id: 5, channel_id: 7, user_id: 0, user_login: "", body: "hi", created_at: "2025-01-01T00:00:00.000Z" },
    ]);
  });

  it("skips a message the table refuses, keeps the ones before and after it, then answers the refusal", async () => {
    const broken = { id: 2, user_id: 3, user_login: "ann", created_at: "2025-01-02T00:00:00.000Z" } as Message;
    await expect(
      store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z"), broken, msg(3, "2025-01-03T00:00:00.000Z")]),
    ).rejects.toMatch(/NOT NULL/);
    expect(rows("SELECT id FROM message_cache ORDER BY id")).toEqual([{ id: 1 }, { id: 3 }]);
  });

  it("writes a long list in a few calls; an id repeated across batches keeps its last values", async () => {
    const count = store.CACHE_BATCH_ROWS * 2 + 1;
    const list = Array.from({ length: count }, (_, i) =>
      msg(i + 1, new Date(Date.UTC(2025, 0, 1) + i * 1000).toISOString()),
    );
    list[count - 1] = msg(2, list[1].created_at, { body: "second copy" });
    await store.cacheMessages(7, list);
    expect(host.calls).toHaveLength(3);
    const cached = await store.loadCachedMessages(7);
    expect(cached).toHaveLength(count - 1);
    expect(cached.map((m) => m.id)).toEqual(Array.from({ length: count - 1 }, (_, i) => i + 1));
    expect(cached[1].body).toBe("second copy");
  });

  it("a refused row inside a long list costs only its own batch: the other batches and its neighbours stay", async () => {
    const count = store.CACHE_BATCH_ROWS + 20;
    const list = Array.from({ length: count }, (_, i) =>
      msg(i + 1, new Date(Date.UTC(2025, 0, 1) + i * 1000).toISOString()),
    );
    const brokenAt = store.CACHE_BATCH_ROWS + 5;
    list[brokenAt] = { ...list[brokenAt], body: undefined } as unknown as Message;
    await expect(store.cacheMessages(7, list)).rejects.toMatch(/NOT NULL/);
    const ids = (await store.loadCachedMessages(7)).map((m) => m.id);
    expect(ids).toEqual(list.map((m) => m.id).filter((id) => id !== brokenAt + 1));
  });

  it("keeps a message holding half of a surrogate pair, and every message after it", async () => {
    const halves = msg(2, "2025-01-02T00:00:00.000Z", { body: "high \uD83D and low \uDE00 halves" });
    await store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z"), halves, msg(3, "2025-01-03T00:00:00.000Z")]);
    expect((await store.loadCachedMessages(7)).map((m) => m.body)).toEqual([
      "body 1",
      "high \uFFFD and low \uFFFD halves",
      "body 3",
    ]);
  });

  it("keeps a body with markup exactly as text", async () => {
    const body = "<img src=x onerror=alert(1)> '; DROP TABLE drafts; --";
    await store.cacheMessages(7, [msg(1, "2025-01-01T00:00:00.000Z", { body })]);
    expect((await store.loadCachedMessages(7))[0].body).toBe(body);
    expect(rows("SELECT count(*) AS n FROM sqlite_master WHERE name = 'drafts'")).toEqual([{ n: 1 }]);
  });
});

describe("gaps in the message cache", () => {
  beforeEach(openDb);

  it("marks a gap once per channel and message, and closes only the ones named", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-05-01T12:00:00.000Z"));
    await store.markCacheGap(7, 10);
    vi.setSystemTime(new Date("2025-05-02T12:00:00.000Z"));
    await store.markCacheGap(7, 10);
    await store.markCacheGap(7, 20);
    await store.markCacheGap(8, 10);
    expect(rows("SELECT * FROM message_gaps WHERE after_id = 10 ORDER BY channel_id")).toEqual([
      { channel_id: 7, after_id: 10, marked_at: "2025-05-01T12:00:00.000Z" },
      { channel_id: 8, after_id: 10, marked_at: "2025-05-02T12:00:00.000Z" },
    ]);
    expect((await store.loadCacheGaps(7)).sort()).toEqual([10, 20]);

    await store.closeCacheGaps(7, [10, 30]);
    await expect(store.loadCacheGaps(7)).resolves.toEqual([20]);
    await expect(store.loadCacheGaps(8)).resolves.toEqual([10]);
  });

  it.each([
    { name: "nothing older is cached: no gap", cached: [], first: 5, gaps: [] },
    { name: "older messages are cached: a gap after the newest of them", cached: [1, 2, 3], first: 5, gaps: [3] },
    { name: "the first message is cached already: no gap", cached: [1, 2, 5], first: 5, gaps: [] },
    { name: "only newer messages are cached: no gap", cached: [6, 7], first: 5, gaps: [] },
  ])("a run cached after the rest: $name", async ({ cached, first, gaps }) => {
    const at = (id: number) => new Date(Date.UTC(2025, 0, 1, 0, 0, id)).toISOString();
    await store.cacheMessages(
      7,
      cached.map((id) => msg(id, at(id))),
    );
    await store.cacheMessages(8, [msg(4, at(4))]);
    await store.markCacheGapBefore(7, msg(first, at(first)));
    await expect(store.loadCacheGaps(7)).resolves.toEqual(gaps);
    await expect(store.loadCacheGaps(8)).resolves.toEqual([]);
  });

  it("closing no gaps makes no host call", async () => {
    await store.closeCacheGaps(7, []);
    expect(host.calls).toEqual([]);
  });

  it("rejects with the host's text when marking fails", async () => {
    host.failWhen((c) => c.cmd === "plugin:sql|execute", "disk I/O error");
    await expect(store.markCacheGap(7, 1)).rejects.toBe("disk I/O error");
  });
});

describe("drafts", () => {
  beforeEach(openDb);

  it.each<[string, string[], string | null]>([
    ["no draft", [], null],
    ["text kept untrimmed", ["  hello  "], "  hello  "],
    ["later save replaces", ["one", "two"], "two"],
    ["blank deletes", ["hello", "   \n"], null],
    ["empty deletes", ["hello", ""], null],
  ])("%s", async (_name, saves, expected) => {
    for (const text of saves) await store.saveDraft(7, text);
    await expect(store.loadDraft(7)).resolves.toBe(expected);
    await expect(store.loadDraft(8)).resolves.toBeNull();
  });

  it("keeps a draft holding half of a surrogate pair", async () => {
    await store.saveDraft(7, "unsent \uDE00\uD83D");
    await expect(store.loadDraft(7)).resolves.toBe("unsent \uFFFD\uFFFD");
  });

  it("a blank draft sends only the delete", async () => {
    await store.saveDraft(7, " ");
    expect(host.calls.map((c) => [c.args.query, c.args.values])).toEqual([
      ["DELETE FROM drafts WHERE channel_id = ?", [7]],
    ]);
  });
});

describe("read marks", () => {
  beforeEach(openDb);

  it("replaces the mark even with a smaller id, per channel, with the call's time", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-05-01T12:00:00.000Z"));
    await store.markRead(7, 50);
    await store.markRead(8, 1);
    await store.markRead(7, 10);
    expect(rows("SELECT * FROM read_state ORDER BY channel_id")).toEqual([
      { channel_id: 7, last_read_message_id: 10, updated_at: "2025-05-01T12:00:00.000Z" },
      { channel_id: 8, last_read_message_id: 1, updated_at: "2025-05-01T12:00:00.000Z" },
    ]);
  });

  it("rejects with the host's text when the statement fails", async () => {
    host.failWhen((c) => c.cmd === "plugin:sql|execute", "database is locked");
    await expect(store.markRead(7, 1)).rejects.toBe("database is locked");
  });
});
