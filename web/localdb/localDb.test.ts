import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "sql.js";
import { FAKE_DATA_DIR, installFakeSqlHost, type FakeSqlHost } from "./testing/fakeSqlHost";

type LocalDbModule = typeof import("./localDb");

const FILE = `sqlite:${FAKE_DATA_DIR}/tarvo-local.db`;
let host: FakeSqlHost | null = null;

// Each import after a module reset is a fresh page load: the handle slot starts empty again.
async function pageLoad(): Promise<LocalDbModule> {
  vi.resetModules();
  return import("./localDb");
}

async function desktopPage(files?: Map<string, Database>): Promise<LocalDbModule> {
  host = await installFakeSqlHost(files);
  return pageLoad();
}

afterEach(() => {
  host?.uninstall();
  host = null;
});

describe("outside the desktop host", () => {
  it("opens nothing, answers nothing and calls no host command", async () => {
    const invoke = vi.fn();
    window.__TARVO__ = { invoke, transformCallback: () => 0, unregisterCallback: () => undefined };
    const db = await pageLoad();
    await db.initLocalDb();
    expect(db.getLocalDb()).toBeNull();
    await expect(db.readSetting("startup_page")).resolves.toBeNull();
    await expect(db.readStartupPage()).resolves.toBe("home");
    expect(invoke).not.toHaveBeenCalled();
    delete window.__TARVO__;
  });
});

describe("opening", () => {
  it("resolves the data folder, loads the file and runs the four statements in order", async () => {
    const db = await desktopPage();
    await db.initLocalDb();
    const calls = host!.calls;
    expect(calls.slice(0, 3)).toEqual([
      { cmd: "plugin:path|resolve_directory", args: { directory: 14 } },
      { cmd: "plugin:path|join", args: { paths: [FAKE_DATA_DIR, "tarvo-local.db"] } },
      { cmd: "plugin:sql|load", args: { db: FILE } },
    ]);
    const statements = calls.slice(3);
    expect(statements.map((c) => [c.cmd, c.args.db, c.args.values])).toEqual(
      Array(5).fill(["plugin:sql|execute", FILE, []]),
    );
    expect(statements.map((c) => /CREATE TABLE IF NOT EXISTS (\w+)/.exec(String(c.args.query))?.[1])).toEqual([
      "user_settings",
      "message_cache",
      "message_gaps",
      "drafts",
      "read_state",
    ]);
    expect(db.getLocalDb()?.path).toBe(FILE);
  });

  it("pins the schema", async () => {
    const db = await desktopPage();
    await db.initLocalDb();
    const columns = (table: string) =>
      host!.query(FILE, `PRAGMA table_info(${table})`).map((c) => [c.name, c.type, c.notnull, c.pk]);
    expect(columns("user_settings")).toEqual([
      ["key", "TEXT", 1, 1],
      ["value", "TEXT", 1, 0],
      ["updated_at", "TEXT", 1, 0],
    ]);
    expect(columns("message_cache")).toEqual([
      ["id", "INTEGER", 1, 2],
      ["channel_id", "INTEGER", 1, 1],
      ["user_id", "INTEGER", 0, 0],
      ["user_login", "TEXT", 0, 0],
      ["body", "TEXT", 1, 0],
      ["created_at", "TEXT", 1, 0],
      ["cached_at", "TEXT", 1, 0],
    ]);
    expect(columns("message_gaps")).toEqual([
      ["channel_id", "INTEGER", 1, 1],
      ["after_id", "INTEGER", 1, 2],
      ["marked_at", "TEXT", 1, 0],
    ]);
    expect(columns("drafts")).toEqual([
      ["channel_id", "INTEGER", 1, 1],
      ["body", "TEXT", 1, 0],
      ["updated_at", "TEXT", 1, 0],
    ]);
    expect(columns("read_state")).toEqual([
      ["channel_id", "INTEGER", 1, 1],
      ["last_read_message_id", "INTEGER", 0, 0],
      ["updated_at", "TEXT", 1, 0],
    ]);
    expect(
      host!.query(
        FILE,
        "SELECT count(*) AS n FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'",
      ),
    ).toEqual([{ n: 0 }]);
  });

  it("opens once per page life, and a second page load on the same file keeps its rows", async () => {
    const first = await desktopPage();
    await first.initLocalDb();
    const handle = first.getLocalDb();
    host!.query(FILE, "INSERT INTO user_settings VALUES ('startup_page', 'messenger', 'x')");
    const before = host!.calls.length;
    await first.initLocalDb();
    expect(host!.calls.length).toBe(before);
    expect(first.getLocalDb()).toBe(handle);

    const files = host!.files;
    host!.uninstall();
    const second = await desktopPage(files);
    await second.initLocalDb();
    expect(host!.calls.filter((c) => c.cmd === "plugin:sql|execute")).toHaveLength(5);
    await expect(second.readStartupPage()).resolves.toBe("messenger");
  });

  it("two opens started together both finish on one file with every table", async () => {
    const db = await desktopPage();
    await Promise.all([db.initLocalDb(), db.initLocalDb()]);
    expect(host!.calls.filter((c) => c.cmd === "plugin:sql|load")).toHaveLength(2);
    expect(host!.files.size).toBe(1);
    expect(host!.query(FILE, "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table'")).toEqual([{ n: 5 }]);
  });

  it.each(["plugin:path|resolve_directory", "plugin:path|join", "plugin:sql|load"])(
    "a failing %s rejects with the host text and the next open starts over",
    async (cmd) => {
      const db = await desktopPage();
      host!.failWhen((c) => c.cmd === cmd, "host says no");
      await expect(db.initLocalDb()).rejects.toBe("host says no");
      expect(db.getLocalDb()).toBeNull();
      await db.initLocalDb();
      expect(db.getLocalDb()?.path).toBe(FILE);
    },
  );

  it("a failing schema statement keeps the handle and the next open completes the schema", async () => {
    const db = await desktopPage();
    host!.failWhen((c) => String(c.args.query).includes("message_cache"), "disk I/O error");
    await expect(db.initLocalDb()).rejects.toBe("disk I/O error");
    expect(db.getLocalDb()?.path).toBe(FILE);
    const tables = () =>
      host!.query(FILE, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").map((r) => r.name);
    expect(tables()).toEqual(["user_settings"]);

    const loadsBefore = host!.calls.filter((c) => c.cmd === "plugin:sql|load").length;
    await db.initLocalDb();
    expect(tables()).toEqual(["drafts", "message_cache", "message_gaps", "read_state", "user_settings"]);
    expect(host!.calls.filter((c) => c.cmd === "plugin:sql|load")).toHaveLength(loadsBefore);

    const before = host!.calls.length;
    await db.initLocalDb();
    expect(host!.calls.length).toBe(before);
  });
});

describe("settings", () => {
  let db: LocalDbModule;
  beforeEach(async () => {
    db = await desktopPage();
  });

  it("readSetting before the open answers null without a host call", async () => {
    await expect(db.readSetting("startup_page")).resolves.toBeNull();
    expect(host!.calls).toEqual([]);
  });

  it.each<[string | null, string]>([
    ["messenger", "messenger"],
    ["home", "home"],
    ["tournaments", "home"],
    ["Messenger", "home"],
    ["", "home"],
    [null, "home"],
  ])("stored startup_page %j opens %s", async (stored, page) => {
    await db.initLocalDb();
    if (stored !== null) {
      host!.files.get(FILE)!.run("INSERT INTO user_settings VALUES ('startup_page', ?, 'x')", [stored]);
    }
    await expect(db.readStartupPage()).resolves.toBe(page);
  });

  it("a failing select rejects with the host text", async () => {
    await db.initLocalDb();
    host!.files.get(FILE)!.run("DROP TABLE user_settings");
    await expect(db.readStartupPage()).rejects.toMatch(/no such table: user_settings/);
  });
});
