#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/facilities/sql_statements.h"

namespace tarvo::platform::sql {
namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// What the cache keeps decides what a connection holds between calls: a query of megabytes kept
// prepared holds several times its size, sixteen such hundreds of megabytes.
TEST(StatementCacheTest, KeepsOnlyStatementsWorthRunningAgain) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, DbClose> db(raw);
  ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);

  const std::size_t limit = StatementCache::kMaxTextBytes;
  const auto padded = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
  };
  struct Case {
    std::string what;
    std::string text;
    bool kept;
  };
  const std::vector<Case> cases{
      {"a short query", "SELECT x FROM t WHERE x = ?", true},
      {"a text just under the limit", padded("INSERT INTO t VALUES (?)", limit - 1), true},
      {"a text at the limit", padded("INSERT INTO t VALUES (?)", limit), false},
      {"a query of 8 MB", "SELECT '" + std::string(8 * 1024 * 1024, 'x') + "' AS v", false},
      // A PRAGMA acts when it is prepared; run again it would do nothing.
      {"a PRAGMA", "PRAGMA busy_timeout = 100", false},
      {"a PRAGMA after a comment", "-- read it\n  pragma user_version", false},
  };
  StatementCache cache;
  for (const auto& c : cases) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), c.text.data(), static_cast<int>(c.text.size()), &stmt, nullptr), SQLITE_OK)
        << c.what;
    cache.keep(c.text, stmt);
    sqlite3_stmt* again = cache.take(c.text);
    EXPECT_EQ(again != nullptr, c.kept) << c.what;
    if (again) {
      EXPECT_EQ(again, stmt) << c.what;
    }
    sqlite3_finalize(again);
  }
  // Nothing refused is left open: the handle closes at once.
  cache.clear();
  EXPECT_EQ(sqlite3_close(db.release()), SQLITE_OK);
}

}  // namespace
}  // namespace tarvo::platform::sql
