#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "facility_test_support.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;
using testing::TempDir;

class SqlFacilityTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::AnswerRecorder> call(std::string_view command, Json args) {
    auto [call, answer] = make_call(std::move(args));
    EXPECT_TRUE(sql->handle(command, call, app)) << command;
    return answer;
  }
  std::string load(const std::filesystem::path& file) {
    std::string db = "sqlite:" + file.string();
    auto answer = call("load", {{"db", db}});
    EXPECT_EQ(answer->value(), Json(db)) << answer->error();
    return db;
  }
  Json execute(const std::string& db, std::string query, Json values = Json::array()) {
    auto answer = call("execute", {{"db", db}, {"query", std::move(query)}, {"values", std::move(values)}});
    EXPECT_TRUE(answer->ok()) << answer->error();
    return answer->value();
  }
  Json select(const std::string& db, std::string query, Json values = Json::array()) {
    auto answer = call("select", {{"db", db}, {"query", std::move(query)}, {"values", std::move(values)}});
    EXPECT_TRUE(answer->ok()) << answer->error();
    return answer->value();
  }
  // Selects `query` until one call answers before it returns, which only a read run on the calling
  // thread does (the worker may still be finishing the last job for a moment); false if none did.
  bool read_within_the_call(const std::string& db, const std::string& query, const Json& expected) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto answer = call("select", {{"db", db}, {"query", query}, {"values", Json::array()}});
      const bool within = answer->answered();
      EXPECT_EQ(answer->value(), expected) << query;
      if (within) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir dir;
  FakeAppHandle app{dir.path() / "data"};
  std::unique_ptr<TableFacility> sql = make_sql_facility();
};

TEST_F(SqlFacilityTest, LoadCreatesFoldersAndFileAndAnswersTheSameString) {
  auto file = dir.path() / "a" / "b" / "local.db";
  std::string db = load(file);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(db, "sqlite:" + file.string());
}

TEST_F(SqlFacilityTest, SecondLoadOfTheSameStringReusesTheOpenConnection) {
  std::string db = load(dir.path() / "local.db");
  // A temporary table lives only in the connection that made it.
  execute(db, "CREATE TEMP TABLE only_here (x)");
  EXPECT_EQ(load(dir.path() / "local.db"), db);
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM only_here"), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlFacilityTest, LoadsSentBackToBackBothAnswerTheString) {
  std::string db = "sqlite:" + (dir.path() / "twice.db").string();
  auto first = call("load", {{"db", db}});
  auto second = call("load", {{"db", db}});
  EXPECT_EQ(first->value(), Json(db));
  EXPECT_EQ(second->value(), Json(db));
}

TEST_F(SqlFacilityTest, LoadRefusesStringsThatAreNotAnAbsoluteSqliteFile) {
  const std::vector<std::string> bad{"",
                                     "sqlite:",
                                     "sqlite:relative/local.db",
                                     "local.db",
                                     "/abs/local.db",
                                     "postgres:/abs/local.db",
                                     "sqlite:/abs/folder/"};
  for (const auto& db : bad) {
    auto answer = call("load", {{"db", db}});
    EXPECT_NE(answer->error().find("invalid database"), std::string::npos) << db << ": " << answer->error();
  }
  EXPECT_EQ(call("load", Json::object())->error(),
            "invalid args `db` for command `load`: command load missing required key db");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SqlFacilityTest, LoadWhereTheFolderCannotBeMadeFailsAndALaterLoadTriesAgain) {
  std::ofstream(dir.path() / "plain-file") << "x";
  std::string db = "sqlite:" + (dir.path() / "plain-file" / "sub" / "local.db").string();
  EXPECT_NE(call("load", {{"db", db}})->error().find("cannot create the folder"), std::string::npos);
  EXPECT_EQ(call("execute", {{"db", db}, {"query", "SELECT 1"}, {"values", Json::array()}})->error(),
            "database " + db + " is not loaded");

  std::filesystem::remove(dir.path() / "plain-file");
  EXPECT_EQ(call("load", {{"db", db}})->value(), Json(db));
}

TEST_F(SqlFacilityTest, BoundValuesComeBackAsTheirColumnTypes) {
  std::string db = load(dir.path() / "types.db");
  struct Case {
    Json bound;
    Json expected;
  };
  const std::vector<Case> cases{
      {42, 42},
      {-9223372036854775807LL - 1, -9223372036854775807LL - 1},
      {1.5, 1.5},
      {"текст", "текст"},
      {"", ""},
      {nullptr, nullptr},
      {true, 1},
      {false, 0},
      {Json::array({1, "a"}), R"([1,"a"])"},
      {Json{{"k", 1}}, R"({"k":1})"},
      {18446744073709551615ULL, 18446744073709551615.0},
  };
  for (const auto& c : cases) {
    Json rows = select(db, "SELECT ? AS v", Json::array({c.bound}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["v"], c.expected) << c.bound.dump();
    EXPECT_EQ(rows[0]["v"].type(), c.expected.type()) << c.bound.dump();
  }
}

TEST_F(SqlFacilityTest, StoredColumnsConvertByTheirStorageClass) {
  std::string db = load(dir.path() / "columns.db");
  execute(db, "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)");
  execute(db, "INSERT INTO t VALUES (?, ?, ?, X'00FF10', ?)", Json::array({7, 3, "x", nullptr}));
  Json rows = select(db, "SELECT i, r, s, b, n, CAST(X'FF41' AS TEXT) AS broken FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["i"], 7);
  EXPECT_TRUE(rows[0]["r"].is_number_float());  // REAL affinity keeps the 3 as 3.0
  EXPECT_EQ(rows[0]["r"], 3.0);
  EXPECT_EQ(rows[0]["s"], "x");
  EXPECT_EQ(rows[0]["b"], Json::array({0, 255, 16}));
  EXPECT_TRUE(rows[0]["n"].is_null());
  // Bytes that are not UTF-8 must not break the answer.
  EXPECT_EQ(rows[0]["broken"],
            "\xEF\xBF\xBD"
            "A");
  EXPECT_NO_THROW((void)rows.dump());
}

TEST_F(SqlFacilityTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  std::string db = load(dir.path() / "ids.db");
  execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  EXPECT_EQ(execute(db, "INSERT INTO t (v) VALUES (?), (?)", Json::array({"a", "b"})),
            Json::parse(R"({"rowsAffected":2,"lastInsertId":2})"));
  EXPECT_EQ(execute(db, "UPDATE t SET v = ? WHERE id > ?", Json::array({"c", 0}))["rowsAffected"], 2);
}

TEST_F(SqlFacilityTest, SeveralStatementsInOneExecuteRunInOrderWithTheirValues) {
  std::string db = load(dir.path() / "multi.db");
  execute(db, "CREATE TABLE a (x);\n\nINSERT INTO a VALUES (?);\n  INSERT INTO a VALUES (?); -- done\n",
          Json::array({1, 2}));
  EXPECT_EQ(select(db, "SELECT x FROM a ORDER BY rowid"), Json::parse(R"([{"x":1},{"x":2}])"));
  // A later statement may drop what the earlier ones used.
  execute(db, "SELECT x FROM a; INSERT INTO a VALUES (3); DROP TABLE a");
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'a'"), Json::parse(R"([{"n":0}])"));
}

// A call of several statements applies all of them or none, inside the page's own transaction
// as well as outside one.
TEST_F(SqlFacilityTest, SeveralStatementsWhereALaterOneFailsLeaveNothingBehind) {
  std::string db = load(dir.path() / "atomic.db");
  execute(db, "CREATE TABLE t (x UNIQUE)");
  execute(db, "INSERT INTO t VALUES (0)");
  struct Case {
    std::string query;
    Json values;
    std::string error;
  };
  const std::vector<Case> cases{
      {"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); INSERT INTO t VALUES (0)", Json::array(),
       "UNIQUE constraint failed: t.x"},
      {"CREATE TABLE made (y); INSERT INTO t VALUES (?); INSERT INTO nowhere VALUES (1)", Json::array({3}),
       "no such table: nowhere"},
      {"DELETE FROM t; INSERT INTO t VALUES (?)", Json::array({4, 5}),
       "the query has 1 placeholders but 2 values were given"},
      // What comes before the first statement does not hide the ones after it.
      {"-- a note first\n\n/* and another */ INSERT INTO t VALUES (6); INSERT INTO t VALUES (0)", Json::array(),
       "UNIQUE constraint failed: t.x"},
  };
  for (const auto& c : cases) {
    auto answer = call("execute", {{"db", db}, {"query", c.query}, {"values", c.values}});
    EXPECT_EQ(answer->error(), c.error) << c.query;
    EXPECT_EQ(select(db, "SELECT x FROM t ORDER BY x"), Json::parse(R"([{"x":0}])")) << c.query;
  }
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'made'"), Json::parse(R"([{"n":0}])"));

  // Inside a transaction the page opened, only the failed call's own statements are undone.
  execute(db, "BEGIN");
  execute(db, "INSERT INTO t VALUES (10)");
  EXPECT_FALSE(
      call("execute",
           {{"db", db}, {"query", "INSERT INTO t VALUES (11); INSERT INTO t VALUES (0)"}, {"values", Json::array()}})
          ->ok());
  execute(db, "INSERT INTO t VALUES (12); INSERT INTO t VALUES (13)");
  execute(db, "COMMIT");
  EXPECT_EQ(select(db, "SELECT x FROM t ORDER BY x"), Json::parse(R"([{"x":0},{"x":10},{"x":12},{"x":13}])"));

  // A script that manages its transaction itself still runs.
  execute(db, "BEGIN; INSERT INTO t VALUES (20); COMMIT");
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t WHERE x = 20"), Json::parse(R"([{"n":1}])"));
}

// A select of several statements writes all or nothing like an execute; a script that opened its
// own transaction and failed inside it leaves no transaction open on the shared connection.
TEST_F(SqlFacilityTest, AFailingScriptLeavesNoWritesAndNoOpenTransaction) {
  std::string db = load(dir.path() / "scripts.db");
  execute(db, "CREATE TABLE t (x UNIQUE)");
  execute(db, "INSERT INTO t VALUES (0)");
  const std::string different_columns = "the statements answer rows with different columns; ask for rows as objects";
  struct Case {
    const char* command;
    std::string query;
    std::string error;
    const char* row_form = "objects";
  };
  const std::vector<Case> cases{
      {"select", "INSERT INTO t VALUES (1) RETURNING x; SELECT * FROM nowhere", "no such table: nowhere"},
      // Rows as lists fit under one set of names: statements answering others fail the call whole.
      {"select", "INSERT INTO t VALUES (1) RETURNING x AS first; INSERT INTO t VALUES (2) RETURNING x AS second",
       different_columns, "arrays"},
      {"select", "BEGIN; INSERT INTO t VALUES (1) RETURNING x; SELECT 1 AS one, 2 AS two", different_columns, "arrays"},
      {"select", "INSERT INTO t VALUES (2); SELECT x FROM t; INSERT INTO t VALUES (0)",
       "UNIQUE constraint failed: t.x"},
      {"execute", "BEGIN; INSERT INTO t VALUES (3); INSERT INTO t VALUES (0); COMMIT", "UNIQUE constraint failed: t.x"},
      {"select", "BEGIN; INSERT INTO t VALUES (4) RETURNING x; SELECT * FROM nowhere", "no such table: nowhere"},
      {"execute", "SAVEPOINT mine; INSERT INTO t VALUES (5); INSERT INTO t VALUES (0)",
       "UNIQUE constraint failed: t.x"},
      {"execute", "-- its own transaction\n  BEGIN; INSERT INTO t VALUES (8); INSERT INTO t VALUES (0)",
       "UNIQUE constraint failed: t.x"},
  };
  for (const auto& c : cases) {
    Json args{{"db", db}, {"query", c.query}, {"values", Json::array()}};
    if (std::string_view(c.command) == "select") args["rowForm"] = c.row_form;
    auto answer = call(c.command, args);
    EXPECT_EQ(answer->error(), c.error) << c.query;
    EXPECT_EQ(select(db, "SELECT x FROM t ORDER BY x"), Json::parse(R"([{"x":0}])")) << c.query;
    // A transaction left open would make this BEGIN fail, and every later write of the page
    // would wait for a COMMIT that never comes.
    execute(db, "BEGIN");
    execute(db, "ROLLBACK");
  }
  // What a script committed itself stays; the transaction it opened after that does not.
  auto answer = call("execute", {{"db", db},
                                 {"query", "INSERT INTO t VALUES (6); COMMIT; BEGIN; INSERT INTO t VALUES (0)"},
                                 {"values", Json::array()}});
  EXPECT_EQ(answer->error(), "UNIQUE constraint failed: t.x");
  execute(db, "BEGIN");
  execute(db, "ROLLBACK");
  // A select of several statements that all succeed keeps its writes and answers every row.
  EXPECT_EQ(select(db, "INSERT INTO t VALUES (7) RETURNING x; SELECT count(*) AS n FROM t"),
            Json::parse(R"([{"x":7},{"n":3}])"));
  EXPECT_EQ(select(db, "SELECT x FROM t ORDER BY x"), Json::parse(R"([{"x":0},{"x":6},{"x":7}])"));
}

TEST_F(SqlFacilityTest, ABoundValueHoldingSqlStaysData) {
  std::string db = load(dir.path() / "inject.db");
  execute(db, "CREATE TABLE drafts (channel_id INTEGER, body TEXT)");
  const std::string hostile = "x'); DROP TABLE drafts; --";
  execute(db, "INSERT INTO drafts VALUES (?, ?)", Json::array({1, hostile}));
  EXPECT_EQ(select(db, "SELECT body FROM drafts WHERE body = ?", Json::array({hostile})),
            Json::array({Json{{"body", hostile}}}));
}

TEST_F(SqlFacilityTest, FailuresAnswerTextAndLeaveTheConnectionUsable) {
  std::string db = load(dir.path() / "errors.db");
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases{
      {"select", {{"db", db}, {"query", "SELECT * FROM x"}, {"values", Json::array()}}, "no such table: x"},
      {"execute", {{"db", db}, {"query", "CREATE TABLE"}, {"values", Json::array()}}, "incomplete input"},
      {"execute",
       {{"db", db}, {"query", "SELECT ?, ?"}, {"values", Json::array({1})}},
       "the query has 2 placeholders but 1 values were given"},
      {"execute",
       {{"db", db}, {"query", "SELECT ?"}, {"values", Json::array({1, 2})}},
       "the query has 1 placeholders but 2 values were given"},
      {"execute",
       {{"db", "sqlite:/nowhere.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "database sqlite:/nowhere.db is not loaded"},
      {"select",
       {{"db", db}, {"values", Json::array()}},
       "invalid args `query` for command `select`: command select missing required key query"},
      {"select",
       {{"db", db}, {"query", "SELECT 1"}, {"values", "1"}},
       "invalid args `values` for command `select`: expected a list of values"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args)->error(), c.error) << c.args.dump();
  EXPECT_EQ(select(db, "SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlFacilityTest, RowsAsArraysNameTheColumnsOnce) {
  std::string db = load(dir.path() / "arrays.db");
  execute(db, "CREATE TABLE t (id INTEGER, name TEXT, score REAL)");
  execute(db, "INSERT INTO t VALUES (1, 'a', 1.5), (2, NULL, 2)");
  struct Case {
    std::string query;
    Json form;
    Json expected;
  };
  const std::vector<Case> cases{
      {"SELECT id, name FROM t ORDER BY id", nullptr, Json::parse(R"([{"id":1,"name":"a"},{"id":2,"name":null}])")},
      {"SELECT id, name FROM t ORDER BY id", "objects", Json::parse(R"([{"id":1,"name":"a"},{"id":2,"name":null}])")},
      {"SELECT id, name, score FROM t ORDER BY id", "arrays",
       Json::parse(R"({"columns":["id","name","score"],"rows":[[1,"a",1.5],[2,null,2.0]]})")},
      // Names repeated in the query stay apart by position, where objects would keep only one.
      {"SELECT id, id + 10 AS id FROM t ORDER BY id LIMIT 1", "arrays",
       Json::parse(R"({"columns":["id","id"],"rows":[[1,11]]})")},
      {"SELECT id FROM t WHERE id > 5", "arrays", Json::parse(R"({"columns":[],"rows":[]})")},
      {"SELECT id FROM t WHERE id = 1; SELECT id FROM t WHERE id = 2", "arrays",
       Json::parse(R"({"columns":["id"],"rows":[[1],[2]]})")},
  };
  for (const auto& c : cases) {
    Json args{{"db", db}, {"query", c.query}, {"values", Json::array()}};
    if (!c.form.is_null()) args["rowForm"] = c.form;
    auto answer = call("select", args);
    EXPECT_EQ(answer->value(), c.expected) << c.query << " as " << c.form.dump() << ": " << answer->error();
  }

  const std::vector<std::pair<Json, std::string>> refused{
      {"table", R"(invalid args `rowForm` for command `select`: expected "objects" or "arrays")"},
      {5, "invalid args `rowForm` for command `select`: type must be string, but is number"},
  };
  for (const auto& [form, error] : refused) {
    auto answer = call("select", {{"db", db}, {"query", "SELECT 1"}, {"rowForm", form}});
    EXPECT_EQ(answer->error(), error) << form.dump();
  }
  auto mixed = call("select", {{"db", db}, {"query", "SELECT id FROM t; SELECT name FROM t"}, {"rowForm", "arrays"}});
  EXPECT_EQ(mixed->error(), "the statements answer rows with different columns; ask for rows as objects");
}

// The message cache writes a history as upserts of many rows per call; every value must come back
// exactly as bound, and a row repeated in a later batch, or twice in one, ends as its last copy.
TEST_F(SqlFacilityTest, ManyRowUpsertsStoreEveryValueAsBound) {
  std::string db = load(dir.path() / "cache.db");
  execute(db,
          "CREATE TABLE message_cache (id INTEGER NOT NULL, channel_id INTEGER NOT NULL, user_id INTEGER, "
          "user_login TEXT, body TEXT NOT NULL, created_at TEXT NOT NULL, cached_at TEXT NOT NULL, "
          "PRIMARY KEY (channel_id, id))");
  const auto upsert = [](std::size_t rows) {
    std::string query =
        "INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at) VALUES ";
    for (std::size_t i = 0; i < rows; ++i) query += i == 0 ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
    return query +
           " ON CONFLICT(channel_id, id) DO UPDATE SET user_id = excluded.user_id, user_login = excluded.user_login, "
           "body = excluded.body, created_at = excluded.created_at, cached_at = excluded.cached_at";
  };
  const std::vector<Json> unusual{
      Json::array({1, 7, nullptr, nullptr, "", "2025-01-01T00:00:00.000Z", "c"}),
      Json::array({2, 7, 9007199254740993LL, "alice", "строка с ё и 😀", "2025-01-01T00:00:01.000Z", "c"}),
      Json::array({3, 7, -1, "bob", "'); DROP TABLE message_cache; --", "t", "c"}),
      Json::array({4, 7, 0, "a\"b\\c", std::string("nul\0inside", 10), "t", "c"}),
      Json::array({9223372036854775807LL, 7, 1, "x", "line\nbreak\ttab", "t", "c"}),
  };
  // A full batch of ordinary rows after the unusual ones, as the page sends them.
  std::vector<Json> expected = unusual;
  for (int id = 100; id < 595; ++id)
    expected.push_back(Json::array({id, 7, 1 + id % 2, "user", "message " + std::to_string(id), "t", "c"}));
  const auto flat = [](const std::vector<Json>& rows) {
    Json values = Json::array();
    for (const auto& row : rows)
      for (const auto& value : row) values.push_back(value);
    return values;
  };
  EXPECT_EQ(execute(db, upsert(expected.size()), flat(expected))["rowsAffected"], 500);

  // A second batch: row 2 changed, row 100 twice (the second copy wins), one new row.
  const std::vector<Json> again{
      Json::array({2, 7, nullptr, "alice", "edited", "2025-01-01T00:00:01.000Z", "d"}),
      Json::array({100, 7, 1, "user", "first copy", "t", "d"}),
      Json::array({100, 7, 1, "user", "second copy", "t", "d"}),
      Json::array({600, 7, 2, "user", "new", "t", "d"}),
  };
  execute(db, upsert(again.size()), flat(again));
  // The same text once more, with other values: nothing of the last call's values is left over.
  const std::vector<Json> once_more{
      Json::array({3, 7, nullptr, nullptr, "null now", "t", "e"}),
      Json::array({4, 7, 5, "carol", "", "t", "e"}),
      Json::array({101, 7, 1, "user", std::string("\0", 1), "t", "e"}),
      Json::array({601, 7, 3, "user", "newer", "t", "e"}),
  };
  execute(db, upsert(once_more.size()), flat(once_more));
  expected[1] = again[0];
  expected[2] = once_more[0];
  expected[3] = once_more[1];
  expected[5] = again[2];
  expected[6] = once_more[2];
  expected.push_back(again[3]);
  expected.push_back(once_more[3]);
  std::sort(expected.begin(), expected.end(), [](const Json& a, const Json& b) { return a[0] < b[0]; });

  auto answer = call("select", {{"db", db},
                                {"query", "SELECT * FROM message_cache ORDER BY id"},
                                {"values", Json::array()},
                                {"rowForm", "arrays"}});
  ASSERT_TRUE(answer->ok()) << answer->error();
  const Json rows = answer->value()["rows"];
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
}

// A query run again may reuse what the connection prepared for it the last time; it must still see
// the tables as they are now, and a failure must not spoil the next run.
TEST_F(SqlFacilityTest, AQueryRunAgainSeesTheTablesAsTheyAreNow) {
  std::string db = load(dir.path() / "again.db");
  execute(db, "CREATE TABLE t (x UNIQUE)");
  const std::string insert = "INSERT INTO t VALUES (?)";
  const std::string all = "SELECT * FROM t ORDER BY x";
  execute(db, insert, Json::array({1}));
  EXPECT_EQ(select(db, all), Json::parse(R"([{"x":1}])"));

  EXPECT_EQ(call("execute", {{"db", db}, {"query", insert}, {"values", Json::array({1})}})->error(),
            "UNIQUE constraint failed: t.x");
  execute(db, insert, Json::array({2}));

  execute(db, "ALTER TABLE t ADD COLUMN y DEFAULT 'new'");
  EXPECT_EQ(select(db, all), Json::parse(R"([{"x":1,"y":"new"},{"x":2,"y":"new"}])"));

  execute(db, "DROP TABLE t");
  EXPECT_EQ(call("select", {{"db", db}, {"query", all}, {"values", Json::array()}})->error(), "no such table: t");
  EXPECT_EQ(call("execute", {{"db", db}, {"query", insert}, {"values", Json::array({3})}})->error(),
            "no such table: t");

  execute(db, "CREATE TABLE t (x, z)");
  EXPECT_EQ(call("execute", {{"db", db}, {"query", insert}, {"values", Json::array({3})}})->error(),
            "table t has 2 columns but 1 values were supplied");
  execute(db, "INSERT INTO t VALUES (?, ?)", Json::array({4, 5}));
  EXPECT_EQ(select(db, all), Json::parse(R"([{"x":4,"z":5}])"));
}

// Many different queries, more than are kept prepared, each answer their own rows; closing the
// file afterwards leaves nothing of it open.
TEST_F(SqlFacilityTest, ManyDifferentQueriesAnswerTheirOwnRowsAndTheFileClosesAfterThem) {
  const auto file = dir.path() / "many.db";
  std::string db = load(file);
  execute(db, "CREATE TABLE t (n INTEGER)");
  execute(db, "INSERT INTO t VALUES (1), (2), (3)");
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 40; ++k) {
      const std::string query = "SELECT n + " + std::to_string(k) + " AS v FROM t WHERE n = ?";
      Json rows = select(db, query, Json::array({1 + k % 3}));
      ASSERT_EQ(rows, Json::array({Json{{"v", 1 + k % 3 + k}}})) << query;
    }
  }
  EXPECT_EQ(call("close", {{"db", db}})->value(), true);
  // The last connection to close folds the write-ahead log into the file and removes it; one that
  // stays open (a statement never finalized keeps it so) leaves the log behind.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
}

TEST_F(SqlFacilityTest, MissingValuesMeanNoValues) {
  std::string db = load(dir.path() / "novalues.db");
  auto answer = call("select", {{"db", db}, {"query", "SELECT 2 AS two"}});
  EXPECT_EQ(answer->value(), Json::parse(R"([{"two":2}])"));
}

TEST_F(SqlFacilityTest, AThousandStatementsOnOneConnectionAnswerInOrder) {
  std::string db = load(dir.path() / "order.db");
  execute(db, "CREATE TABLE seq (n INTEGER)");
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::shared_ptr<testing::AnswerRecorder>> answers;
  for (int i = 0; i < 1000; ++i) {
    auto [c, answer] =
        make_call({{"db", db}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}}, [&, i](bool, const Json&) {
          std::lock_guard<std::mutex> hold(mutex);
          order.push_back(i);
        });
    ASSERT_TRUE(sql->handle("execute", c, app));
    answers.push_back(answer);
  }
  for (auto& a : answers) ASSERT_TRUE(a->ok()) << a->error();
  std::vector<int> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  Json rows = select(db, "SELECT n FROM seq ORDER BY rowid");
  ASSERT_EQ(rows.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rows[i]["n"], i);
}

TEST_F(SqlFacilityTest, AReadOnAnIdleConnectionAnswersWithinTheCall) {
  std::string db = load(dir.path() / "idle.db");
  execute(db, "CREATE TABLE t (n INTEGER)");
  execute(db, "INSERT INTO t VALUES (7)");
  EXPECT_TRUE(read_within_the_call(db, "SELECT n FROM t", Json::parse(R"([{"n":7}])")));
}

// What the page sets on its connection with a PRAGMA holds for its later calls, however they run:
// a read answered within the call must neither undo a setting nor show its own in its place.
TEST_F(SqlFacilityTest, ThePagesConnectionSettingsHoldAcrossReads) {
  const std::string readonly = "attempt to write a readonly database";
  struct Case {
    std::string what;
    std::vector<std::pair<const char*, std::string>> settings;  // command, query
    std::string read_back;
    Json expected;
    std::string insert_error;  // empty: the insert succeeds
  };
  const std::vector<Case> cases{
      {"the default busy timeout", {}, "PRAGMA busy_timeout", Json::parse(R"([{"timeout":5000}])"), ""},
      {"read-only by execute",
       {{"execute", "PRAGMA query_only=1"}},
       "PRAGMA query_only",
       Json::parse(R"([{"query_only":1}])"),
       readonly},
      {"read-only by select",
       {{"select", "PRAGMA query_only=1"}},
       "PRAGMA query_only",
       Json::parse(R"([{"query_only":1}])"),
       readonly},
      {"read-only after a read",
       {{"select", "SELECT 1 AS one; PRAGMA query_only = ON"}},
       "PRAGMA query_only",
       Json::parse(R"([{"query_only":1}])"),
       readonly},
      {"a busy timeout by execute",
       {{"execute", "PRAGMA busy_timeout=1234"}},
       "PRAGMA busy_timeout",
       Json::parse(R"([{"timeout":1234}])"),
       ""},
      {"a busy timeout by select",
       {{"select", "PRAGMA busy_timeout = 1234"}},
       "PRAGMA busy_timeout",
       Json::parse(R"([{"timeout":1234}])"),
       ""},
      // A PRAGMA does its work when it is prepared: one kept prepared would do nothing the next time.
      {"a setting sent again",
       {{"execute", "PRAGMA busy_timeout=77"},
        {"execute", "PRAGMA busy_timeout=100"},
        {"execute", "PRAGMA busy_timeout=77"}},
       "PRAGMA busy_timeout",
       Json::parse(R"([{"timeout":77}])"),
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string db = load(dir.path() / ("settings" + std::to_string(n++) + ".db"));
    execute(db, "CREATE TABLE t (n INTEGER)");
    for (const auto& [command, query] : c.settings) {
      auto answer = call(command, {{"db", db}, {"query", query}, {"values", Json::array()}});
      EXPECT_TRUE(answer->ok()) << c.what << ": " << query << ": " << answer->error();
    }
    EXPECT_TRUE(read_within_the_call(db, "SELECT count(*) AS n FROM t", Json::parse(R"([{"n":0}])"))) << c.what;
    EXPECT_EQ(select(db, c.read_back), c.expected) << c.what;
    auto insert = call("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (1)"}, {"values", Json::array()}});
    if (c.insert_error.empty()) {
      EXPECT_TRUE(insert->ok()) << c.what << ": " << insert->error();
    } else {
      EXPECT_EQ(insert->error(), c.insert_error) << c.what;
    }
  }
}

TEST_F(SqlFacilityTest, AReadQueuedBehindAWriteSeesTheWrite) {
  std::string db = load(dir.path() / "behind.db");
  execute(db, "CREATE TABLE t (n INTEGER)");
  auto write = call("execute", {{"db", db},
                                {"query",
                                 "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300000) "
                                 "INSERT INTO t SELECT n FROM c"},
                                {"values", Json::array()}});
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":300000}])"));
  EXPECT_TRUE(write->ok()) << write->error();
}

TEST_F(SqlFacilityTest, AWriteSentAsAReadRunsOnceAndLeavesTheConnectionWritable) {
  std::string db = load(dir.path() / "returning.db");
  execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  EXPECT_EQ(select(db, "INSERT INTO t (v) VALUES ('a') RETURNING id"), Json::parse(R"([{"id":1}])"));
  EXPECT_EQ(select(db, "SELECT 1 AS one; INSERT INTO t (v) VALUES ('b')"), Json::parse(R"([{"one":1}])"));
  EXPECT_EQ(execute(db, "INSERT INTO t (v) VALUES ('c')")["rowsAffected"], 1);
  EXPECT_EQ(select(db, "SELECT v FROM t ORDER BY id"), Json::parse(R"([{"v":"a"},{"v":"b"},{"v":"c"}])"));
}

TEST_F(SqlFacilityTest, AReadInsideATransactionSeesItsUncommittedRows) {
  std::string db = load(dir.path() / "txn.db");
  execute(db, "CREATE TABLE t (n INTEGER)");
  execute(db, "BEGIN");
  execute(db, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":1}])"));
  execute(db, "ROLLBACK");
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlFacilityTest, TwoConnectionsWorkAtOnce) {
  std::string slow_db = load(dir.path() / "slow.db");
  std::string quick_db = load(dir.path() / "quick.db");
  std::atomic<int> finished{0};
  std::atomic<int> slow_place{0};
  auto [slow_call, slow] =
      make_call({{"db", slow_db},
                 {"query",
                  "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5000000) "
                  "SELECT count(*) AS n FROM c"},
                 {"values", Json::array()}},
                [&](bool, const Json&) { slow_place = ++finished; });
  ASSERT_TRUE(sql->handle("select", slow_call, app));
  // The quick database answers while the slow one is still counting.
  auto quick = call("select", {{"db", quick_db}, {"query", "SELECT 1 AS one"}, {"values", Json::array()}});
  EXPECT_EQ(quick->value(), Json::parse(R"([{"one":1}])"));
  ++finished;
  EXPECT_EQ(slow->value(), Json::parse(R"([{"n":5000000}])"));
  EXPECT_EQ(slow_place.load(), 2);
}

TEST_F(SqlFacilityTest, CloseEndsOneOrAllConnectionsAndTheFilesKeepTheirRows) {
  std::string a = load(dir.path() / "a.db");
  std::string b = load(dir.path() / "b.db");
  execute(a, "CREATE TABLE t (x)");
  execute(a, "INSERT INTO t VALUES (1)");
  execute(b, "CREATE TABLE t (x)");

  EXPECT_EQ(call("close", {{"db", a}})->value(), true);
  EXPECT_EQ(call("select", {{"db", a}, {"query", "SELECT 1"}, {"values", Json::array()}})->error(),
            "database " + a + " is not loaded");
  EXPECT_EQ(call("close", {{"db", a}})->error(), "database " + a + " is not loaded");
  EXPECT_EQ(select(b, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));

  EXPECT_EQ(call("close", Json::object())->value(), true);
  EXPECT_EQ(call("select", {{"db", b}, {"query", "SELECT 1"}, {"values", Json::array()}})->error(),
            "database " + b + " is not loaded");

  load(dir.path() / "a.db");
  EXPECT_EQ(select(a, "SELECT x FROM t"), Json::parse(R"([{"x":1}])"));
}

TEST_F(SqlFacilityTest, ShutdownFinishesQueuedWorkBeforeClosing) {
  std::string db = load(dir.path() / "shutdown.db");
  execute(db, "CREATE TABLE t (x)");
  std::vector<std::shared_ptr<testing::AnswerRecorder>> answers;
  for (int i = 0; i < 200; ++i)
    answers.push_back(call("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {i}}}));
  sql->shutdown();
  for (auto& a : answers) EXPECT_TRUE(a->answered() && a->ok());

  std::unique_ptr<TableFacility> reopened = make_sql_facility();
  auto [load_call, loaded] = make_call({{"db", db}});
  reopened->handle("load", load_call, app);
  ASSERT_TRUE(loaded->ok());
  auto [count_call, count] =
      make_call({{"db", db}, {"query", "SELECT count(*) AS n FROM t"}, {"values", Json::array()}});
  reopened->handle("select", count_call, app);
  EXPECT_EQ(count->value(), Json::parse(R"([{"n":200}])"));
}

TEST_F(SqlFacilityTest, UnknownCommandsAreNotTheFacilitys) {
  auto [c, answer] = make_call(Json::object());
  EXPECT_FALSE(sql->handle("migrate", c, app));
  EXPECT_FALSE(answer->answered());
}

}  // namespace
}  // namespace tarvo::platform
