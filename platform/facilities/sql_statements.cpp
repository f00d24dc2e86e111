#include "platform/facilities/sql_statements.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "platform/utf8.h"

namespace tarvo::platform::sql {

namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

int bind_value(sqlite3_stmt* stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
      return sqlite3_bind_double(stmt, index, static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default: {
      // Lists and objects are stored as their JSON text.
      std::string text = value.dump();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
      // SQLite hands back TEXT exactly as stored, which need not be UTF-8; the bridge can only
      // carry valid UTF-8, so broken sequences become U+FFFD instead of failing the whole answer later.
      return replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      int size = sqlite3_column_bytes(stmt, column);
      Json out = Json::array();
      for (int i = 0; i < size; ++i) out.push_back(bytes[i]);
      return out;
    }
    default:
      return nullptr;
  }
}

bool only_blank(const char* from, const char* to) {
  for (; from < to; ++from)
    if (!std::isspace(static_cast<unsigned char>(*from))) return false;
  return true;
}

std::string count_error(std::size_t needed, std::size_t given) {
  return "the query has " + std::to_string(needed) + " placeholders but " + std::to_string(given) +
         " values were given";
}

// Whether a call's query and values can run at all.
Expected<void> check_call(sqlite3* db, std::string_view query, const Json& values) {
  if (!db) return failure("database is not open");
  if (!values.is_array()) return failure("values must be a list");
  if (query.find('\0') != std::string_view::npos) return failure("the query contains a NUL character");
  if (query.size() > static_cast<std::size_t>(INT_MAX)) return failure("the query is too long");
  return {};
}

// A statement of a query, prepared, and where the text after it starts.
struct Prepared {
  Statement stmt;  // empty once the text holds no more statements
  const char* rest = nullptr;
};

// Prepares the next statement of the text from `cursor` to `end`, past blanks and comments.
Expected<Prepared> prepare_next(sqlite3* db, const char* cursor, const char* end) {
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, cursor, static_cast<int>(end - cursor), &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return failure(sqlite3_errmsg(db));
    if (!tail || tail <= cursor) break;
    cursor = tail;
    if (stmt) return Prepared{std::move(stmt), cursor};
  }
  return Prepared{nullptr, end};
}

// The statement's text past the blanks and comments before it, which SQLite keeps as part of it.
std::string_view statement_text(sqlite3_stmt* stmt) {
  std::string_view text = sqlite3_sql(stmt);
  for (;;) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.starts_with("--")) {
      const auto line_end = text.find('\n');
      text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
    } else if (text.starts_with("/*")) {
      const auto comment_end = text.find("*/", 2);
      text.remove_prefix(comment_end == std::string_view::npos ? text.size() : comment_end + 2);
    } else {
      return text;
    }
  }
}

// Whether a statement's first word is `word` (written in capitals), in any letter case.
bool starts_with_word(sqlite3_stmt* stmt, std::string_view word) {
  const std::string_view text = statement_text(stmt);
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

// Whether a statement opens a transaction of its own ("BEGIN ...", "SAVEPOINT ...").
bool opens_transaction(sqlite3_stmt* stmt) {
  return starts_with_word(stmt, "BEGIN") || starts_with_word(stmt, "SAVEPOINT");
}

bool is_pragma(sqlite3_stmt* stmt) { return starts_with_word(stmt, "PRAGMA"); }

// See Allowed::reads. SQLite counts BEGIN, COMMIT and ATTACH as reads: they write no data.
bool only_reads(sqlite3_stmt* stmt) {
  return sqlite3_stmt_readonly(stmt) != 0 && sqlite3_stmt_isexplain(stmt) == 0 && !is_pragma(stmt);
}

// Takes a row of a statement; a failure ends the call as a failing statement would.
using RowSink = std::function<Expected<void>(sqlite3_stmt*)>;

// Binds and steps each statement in turn, from `first` (already prepared) to the end of the
// text; `on_row` sees every row. Each statement is reset once it has run, so `first` holds no lock
// afterwards and can be kept.
Expected<void> run(sqlite3* db, Prepared& first, const char* end, const Json& values, const RowSink& on_row,
                   Allowed allowed) {
  std::size_t next_value = 0;
  std::size_t placeholders = 0;
  Prepared later;  // the statements after the first, one at a time
  for (Prepared* current = &first; current->stmt;) {
    sqlite3_stmt* stmt = current->stmt.get();
    if (allowed == Allowed::reads && !only_reads(stmt)) return failure(std::string(kNotOnlyReads));
    auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
    placeholders += count;
    if (values.size() - next_value < count) return failure(count_error(placeholders, values.size()));
    for (std::size_t i = 0; i < count; ++i) {
      if (bind_value(stmt, static_cast<int>(i + 1), values[next_value++]) != SQLITE_OK)
        return failure(sqlite3_errmsg(db));
    }
    // Surplus values mean the caller and the query disagree; say so before the last statement runs.
    if (only_blank(current->rest, end) && next_value < values.size())
      return failure(count_error(placeholders, values.size()));

    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      if (auto taken = on_row(stmt); !taken) return taken;
    if (rc != SQLITE_DONE) return failure(sqlite3_errmsg(db));
    sqlite3_reset(stmt);

    // Prepared only now: a statement may name a table an earlier one creates.
    auto next = prepare_next(db, current->rest, end);
    if (!next) return failure(std::move(next.error()));
    later = std::move(*next);
    current = &later;
  }
  if (next_value < values.size()) return failure(count_error(placeholders, values.size()));
  return {};
}

constexpr const char* kSavepoint = "SAVEPOINT tarvo_execute";
constexpr const char* kRelease = "RELEASE tarvo_execute";
constexpr const char* kRollBack = "ROLLBACK TO tarvo_execute; RELEASE tarvo_execute";

// Runs `query` so that its statements apply together or not at all: a failing later statement
// must not leave the earlier ones committed. A savepoint nests inside a transaction the page
// opened itself. A script that opens its own transaction manages it, but one that fails while
// that transaction is still open has it rolled back: the connection is shared by every later
// call, which would otherwise run inside a transaction nobody ends.
Expected<void> run_all_or_nothing(sqlite3* db, std::string_view query, const Json& values, const RowSink& on_row,
                                  StatementCache* kept, Allowed allowed) {
  if (auto usable = check_call(db, query, values); !usable) return usable;
  const char* end = query.data() + query.size();
  // The first statement is prepared once, before the savepoint, and run as it is: preparing a
  // message cache batch of hundreds of rows costs as much as writing them. Only a query of one
  // statement is ever kept, so one taken from the cache is the whole query.
  Prepared first;
  if (sqlite3_stmt* held = kept ? kept->take(query) : nullptr) {
    first = Prepared{Statement(held), end};
  } else {
    auto prepared = prepare_next(db, query.data(), end);
    if (!prepared) return failure(std::move(prepared.error()));
    first = std::move(*prepared);
  }
  const bool alone = first.stmt && only_blank(first.rest, end);
  // Only a statement after the first needs a savepoint, and only when the first leaves the
  // transaction to the caller.
  const bool several = first.stmt && !alone && !opens_transaction(first.stmt.get());
  const bool outside_transaction = sqlite3_get_autocommit(db) != 0;
  if (several && sqlite3_exec(db, kSavepoint, nullptr, nullptr, nullptr) != SQLITE_OK)
    return failure(sqlite3_errmsg(db));
  if (auto done = run(db, first, end, values, on_row, allowed); !done) {
    first.stmt.reset();  // finalized before the rollback, which it must not hold up
    // A statement of the query that ended the transaction itself took the savepoint with it;
    // there is then nothing left to roll back.
    if (several) sqlite3_exec(db, kRollBack, nullptr, nullptr, nullptr);
    if (outside_transaction && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure(std::move(done.error()));
  }
  if (several && sqlite3_exec(db, kRelease, nullptr, nullptr, nullptr) != SQLITE_OK &&
      sqlite3_get_autocommit(db) == 0) {
    // The statements ran but could not be committed (the disk is full, say): undo and say so.
    std::string error = sqlite3_errmsg(db);
    sqlite3_exec(db, kRollBack, nullptr, nullptr, nullptr);
    return failure(std::move(error));
  }
  if (alone && kept) kept->keep(std::string(query), first.stmt.release());
  return {};
}

}  // namespace

Expected<Json> execute(sqlite3* db, std::string_view query, const Json& values, StatementCache* kept, Allowed allowed) {
  const sqlite3_int64 before = db ? sqlite3_total_changes64(db) : 0;
  const auto no_rows = [](sqlite3_stmt*) -> Expected<void> { return {}; };
  if (auto done = run_all_or_nothing(db, query, values, no_rows, kept, allowed); !done)
    return failure(std::move(done.error()));
  return Json{{"rowsAffected", static_cast<std::int64_t>(sqlite3_total_changes64(db) - before)},
              {"lastInsertId", static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))}};
}

namespace {

std::string column_name(sqlite3_stmt* stmt, int c) {
  const char* name = sqlite3_column_name(stmt, c);
  return name ? replace_invalid_utf8(name) : std::to_string(c);
}

Expected<Json> select_objects(sqlite3* db, std::string_view query, const Json& values, StatementCache* kept,
                              Allowed allowed) {
  Json rows = Json::array();
  auto collect = [&rows](sqlite3_stmt* stmt) -> Expected<void> {
    Json row = Json::object();
    int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) row[column_name(stmt, c)] = column_value(stmt, c);
    rows.push_back(std::move(row));
    return {};
  };
  if (auto done = run_all_or_nothing(db, query, values, collect, kept, allowed); !done)
    return failure(std::move(done.error()));
  return rows;
}

Expected<Json> select_arrays(sqlite3* db, std::string_view query, const Json& values, StatementCache* kept,
                             Allowed allowed) {
  Json names = Json::array();
  std::vector<std::string> raw_names;  // as SQLite gives them, to hold each row's against
  Json rows = Json::array();
  auto collect = [&](sqlite3_stmt* stmt) -> Expected<void> {
    const int columns = sqlite3_column_count(stmt);
    if (rows.empty()) {
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        raw_names.emplace_back(name ? name : "");
        names.push_back(column_name(stmt, c));
      }
    } else {
      // A later statement of the query may answer other columns: its rows fit only under the same
      // names. Failing here, while the query's savepoint is open, undoes what the query wrote.
      bool same = static_cast<int>(raw_names.size()) == columns;
      for (int c = 0; same && c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        same = raw_names[c] == (name ? name : "");
      }
      if (!same) return failure("the statements answer rows with different columns; ask for rows as objects");
    }
    Json row = Json::array();
    row.get_ref<Json::array_t&>().reserve(columns);
    for (int c = 0; c < columns; ++c) row.push_back(column_value(stmt, c));
    rows.push_back(std::move(row));
    return {};
  };
  if (auto done = run_all_or_nothing(db, query, values, collect, kept, allowed); !done)
    return failure(std::move(done.error()));
  return Json{{"columns", std::move(names)}, {"rows", std::move(rows)}};
}

}  // namespace

Expected<Json> select(sqlite3* db, std::string_view query, const Json& values, RowForm form, StatementCache* kept,
                      Allowed allowed) {
  return form == RowForm::arrays ? select_arrays(db, query, values, kept, allowed)
                                 : select_objects(db, query, values, kept, allowed);
}

StatementCache::~StatementCache() { clear(); }

sqlite3_stmt* StatementCache::take(std::string_view text) {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->text != text) continue;
    sqlite3_stmt* stmt = it->stmt;
    kept_.erase(std::next(it).base());
    return stmt;
  }
  return nullptr;
}

void StatementCache::keep(std::string text, sqlite3_stmt* stmt) {
  if (text.size() >= kMaxTextBytes || is_pragma(stmt)) {
    sqlite3_finalize(stmt);
    return;
  }
  // A kept statement holds none of the values it last ran with (a page of messages, say).
  sqlite3_clear_bindings(stmt);
  if (kept_.size() >= kCapacity) {
    sqlite3_finalize(kept_.front().stmt);
    kept_.erase(kept_.begin());
  }
  kept_.push_back({std::move(text), stmt});
}

void StatementCache::clear() {
  for (const auto& entry : kept_) sqlite3_finalize(entry.stmt);
  kept_.clear();
}

}  // namespace tarvo::platform::sql
