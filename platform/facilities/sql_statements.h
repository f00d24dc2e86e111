#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo::platform::sql {

// Statements kept prepared between calls, by their text. Preparing a statement of hundreds of rows
// costs about as much as running it, and the page sends the same texts again and again (every full
// batch of the message cache has one text), so a connection keeps the last few queries of a single
// statement that ran without an error. Used by one thread at a time, like its connection; the
// statements are finalized before the connection closes.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 16;
  // A longer text is not kept: kept, a query of 8 MB holds 24 MB (its text, SQLite's copy and the
  // program), and sixteen of them hold hundreds of megabytes for queries that rarely come twice.
  // A batch of 500 rows of the message cache is about 12 KB.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024;

  StatementCache() = default;
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement kept for `text`, taken out of the cache and owned by the caller from now on;
  // null when none is kept.
  [[nodiscard]] sqlite3_stmt* take(std::string_view text);
  // Keeps `stmt`, which must be reset, for `text`; the least recently kept one beyond the capacity
  // is finalized. A statement not worth keeping is finalized at once: a text of kMaxTextBytes or
  // more, or a PRAGMA, which does its work when it is prepared and nothing when it runs again.
  void keep(std::string text, sqlite3_stmt* stmt);
  // Finalizes every kept statement.
  void clear();

 private:
  struct Kept {
    std::string text;
    sqlite3_stmt* stmt;
  };
  std::vector<Kept> kept_;  // the most recently kept last
};

// Which statements a call may run.
enum class Allowed {
  any,
  // Only statements that write nothing and leave the connection's settings as they are: no PRAGMA
  // (which takes effect as soon as it is prepared) and no EXPLAIN (of which it may be a part). The
  // first other statement fails the call with kNotOnlyReads before it runs; the statements before
  // it only read, so the call can run again where anything may run, and the PRAGMA take effect there.
  reads,
};
inline constexpr std::string_view kNotOnlyReads = "the query does more than read";

// Runs every statement of `query` in order. `values` fill the "?" placeholders in order,
// statement after statement; they are bound, never spliced into the text.
// Answers {"rowsAffected", "lastInsertId"}, or SQLite's own error text.
// With `kept`, the query's statement may come from it and go back to it.
[[nodiscard]] Expected<Json> execute(sqlite3* db, std::string_view query, const Json& values,
                                     StatementCache* kept = nullptr, Allowed allowed = Allowed::any);
// How select answers its rows.
enum class RowForm {
  objects,  // a list of rows, each an object keyed by column name
  // {"columns": [names], "rows": [[values in the columns' order]]}: the names once instead of on
  // every row, which is smaller to send and quicker to read for a page that reads thousands of rows.
  // The columns are those of the statement that gave the first row (none without rows); a statement
  // giving rows with other columns fails the call, which then writes nothing, like any failing call.
  arrays,
};

// Like execute, answering the rows of every statement in the form asked for.
[[nodiscard]] Expected<Json> select(sqlite3* db, std::string_view query, const Json& values,
                                    RowForm form = RowForm::objects, StatementCache* kept = nullptr,
                                    Allowed allowed = Allowed::any);

}  // namespace tarvo::platform::sql
