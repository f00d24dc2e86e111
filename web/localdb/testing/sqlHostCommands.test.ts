import initSqlJs from "sql.js";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { createSqlHostCommands, type SqlHostCommands } from "./sqlHostCommands.js";

// The fakes of both test layers answer through this table, so it has to give the host's answers and
// texts; the cases mirror what the host's SQL and path facilities answer.
const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../node_modules/sql.js/dist");
const engine = initSqlJs({ locateFile: (file: string) => path.join(dist, file) });
const DB = "sqlite:/data/test.db";

let host: SqlHostCommands;
beforeEach(async () => {
  host = createSqlHostCommands(engine, "/data");
  await host.answer("plugin:sql|load", { db: DB });
});

const execute = (query: string, values?: unknown) => host.answer("plugin:sql|execute", { db: DB, query, values });
const select = (query: string, values?: unknown) => host.answer("plugin:sql|select", { db: DB, query, values });

describe("the shared host command table", () => {
  it.each([
    { db: "sqlite:/home/u/app.db", answer: "sqlite:/home/u/app.db" },
    {
      db: "sqlite:app.db",
      error: 'invalid database sqlite:app.db: expected "sqlite:" followed by an absolute file path',
    },
    {
      db: "/home/u/app.db",
      error: 'invalid database /home/u/app.db: expected "sqlite:" followed by an absolute file path',
    },
    {
      db: "sqlite:/home/u/",
      error: 'invalid database sqlite:/home/u/: expected "sqlite:" followed by an absolute file path',
    },
  ])("load $db", async ({ db, answer, error }) => {
    const load = host.answer("plugin:sql|load", { db });
    if (error === undefined) await expect(load).resolves.toBe(answer);
    else await expect(load).rejects.toBe(error);
  });

  it("answers an execute with the rows changed by all its statements and the last inserted row id", async () => {
    await execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    await expect(execute("INSERT INTO t (v) VALUES (?); INSERT INTO t (v) VALUES (?)", ["a", "b"])).resolves.toEqual({
      rowsAffected: 2,
      lastInsertId: 2,
    });
    await expect(execute("UPDATE t SET v = ? WHERE id > ?", ["c", 5])).resolves.toEqual({
      rowsAffected: 0,
      lastInsertId: 2,
    });
    await expect(select("SELECT id, v FROM t ORDER BY id")).resolves.toEqual([
      { id: 1, v: "a" },
      { id: 2, v: "b" },
    ]);
  });

  it("binds and answers values as the host does", async () => {
    await expect(
      select("SELECT ? AS yes, ? AS big, ? AS half, ? AS none, ? AS list, x'0aff' AS blob", [
        true,
        2 ** 40,
        0.5,
        null,
        [1, "a"],
      ]),
    ).resolves.toEqual([{ yes: 1, big: 2 ** 40, half: 0.5, none: null, list: '[1,"a"]', blob: [10, 255] }]);
  });

  it.each([
    { query: "SELECT ?, ?", values: [1], error: "the query has 2 placeholders but 1 values were given" },
    { query: "SELECT ?", values: [1, 2], error: "the query has 1 placeholders but 2 values were given" },
    { query: "SELECT ?; SELECT ?, ?", values: [1, 2], error: "the query has 3 placeholders but 2 values were given" },
    { query: "SELECT nope FROM nowhere", values: [], error: "no such table: nowhere" },
    { query: "SELECT 1", values: "1", error: "invalid args `values` for command `select`: expected a list of values" },
    { query: "SELECT '\0'", values: [], error: "the query contains a NUL character" },
  ])("refuses $query with $values", async ({ query, values, error }) => {
    await expect(select(query, values)).rejects.toBe(error);
  });

  it.each([
    {
      cmd: "plugin:sql|select",
      args: { db: "sqlite:/other.db", query: "SELECT 1" },
      error: "database sqlite:/other.db is not loaded",
    },
    {
      cmd: "plugin:sql|execute",
      args: { db: DB },
      error: "invalid args `query` for command `execute`: command execute missing required key query",
    },
    { cmd: "plugin:path|resolve_directory", args: { directory: 99 }, error: "unknown base directory: 99" },
  ])("refuses $cmd with $args", async ({ cmd, args, error }) => {
    await expect(host.answer(cmd, args)).rejects.toBe(error);
  });

  it.each<[string, string, unknown, unknown]>([
    [
      "objects unless asked",
      "SELECT id, name FROM t ORDER BY id",
      undefined,
      [
        { id: 1, name: "a" },
        { id: 2, name: null },
      ],
    ],
    [
      "objects",
      "SELECT id, name FROM t ORDER BY id",
      "objects",
      [
        { id: 1, name: "a" },
        { id: 2, name: null },
      ],
    ],
    [
      "arrays",
      "SELECT id, name FROM t ORDER BY id",
      "arrays",
      {
        columns: ["id", "name"],
        rows: [
          [1, "a"],
          [2, null],
        ],
      },
    ],
    ["arrays of no rows", "SELECT id FROM t WHERE id > 5", "arrays", { columns: [], rows: [] }],
    [
      "arrays of two statements",
      "SELECT id FROM t WHERE id = 1; SELECT id FROM t WHERE id = 2",
      "arrays",
      { columns: ["id"], rows: [[1], [2]] },
    ],
  ])("answers rows as %s, as the host does", async (_, query, rowForm, expected) => {
    await execute("CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, NULL)");
    await expect(host.answer("plugin:sql|select", { db: DB, query, rowForm })).resolves.toEqual(expected);
  });

  it.each([
    { rowForm: "table", error: 'invalid args `rowForm` for command `select`: expected "objects" or "arrays"' },
    {
      query: "SELECT 1 AS a; SELECT 2 AS b",
      rowForm: "arrays",
      error: "the statements answer rows with different columns; ask for rows as objects",
    },
  ])("refuses rows as $rowForm where the host does", async ({ query = "SELECT 1", rowForm, error }) => {
    await expect(host.answer("plugin:sql|select", { db: DB, query, rowForm })).rejects.toBe(error);
  });

  it("forgets a closed database", async () => {
    await expect(host.answer("plugin:sql|close", { db: DB })).resolves.toBe(true);
    await expect(select("SELECT 1")).rejects.toBe(`database ${DB} is not loaded`);
  });
});
