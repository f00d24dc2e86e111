#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/facilities/facilities.h"
#include "platform/facilities/sql_connection.h"
#include "platform/facilities/sql_statements.h"

namespace tarvo::platform {

namespace {

constexpr std::string_view kScheme = "sqlite:";

std::string not_loaded_text(const std::string& db) { return "database " + db + " is not loaded"; }

// The file a connection string names, or empty when it is not "sqlite:" + an absolute path.
std::optional<std::filesystem::path> file_of(const std::string& db) {
  if (db.rfind(kScheme, 0) != 0) return std::nullopt;
  std::string path = db.substr(kScheme.size());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path file(path);
  if (!file.has_filename()) return std::nullopt;  // names a folder
  return file;
}

// The open connections by connection string. Lock order: the registry, then a connection.
struct Registry {
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry() { shutdown(); }

  std::mutex mutex;
  std::map<std::string, std::shared_ptr<sql::Connection>> open;
  // Closed or failed connections whose workers may still be finishing.
  std::vector<std::shared_ptr<sql::Connection>> retired;

  // Drops `conn` from the open ones (if it is still there) and lets it wind down.
  void retire(const std::string& db, sql::Connection& conn) {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = open.find(db);
    if (it != open.end() && it->second.get() == &conn) {
      retired.push_back(it->second);
      open.erase(it);
    }
    conn.close();
  }

  // Joins workers that have ended; called on the main thread between commands.
  void reap() {
    std::vector<std::shared_ptr<sql::Connection>> done;
    {
      std::lock_guard<std::mutex> hold(mutex);
      for (auto it = retired.begin(); it != retired.end();) {
        if ((*it)->finished()) {
          done.push_back(std::move(*it));
          it = retired.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& conn : done) conn->join();
  }

  // Posts to the open connection `db`; false when there is none.
  bool post(const std::string& db, sql::Connection::Job job) {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = open.find(db);
    return it != open.end() && it->second->post(std::move(job));
  }

  // Runs `job` on this thread when the open connection `db` is idle; see Connection::run_here_if_idle.
  void run_here_if_idle(const std::string& db, const std::function<void(sqlite3*, sql::StatementCache&)>& job) {
    std::shared_ptr<sql::Connection> conn;
    {
      std::lock_guard<std::mutex> hold(mutex);
      auto it = open.find(db);
      if (it == open.end()) return;
      conn = it->second;
    }
    conn->run_here_if_idle(job);
  }

  // Finishes the queued work of every connection, then closes them all.
  void shutdown() {
    std::vector<std::shared_ptr<sql::Connection>> all;
    {
      std::lock_guard<std::mutex> hold(mutex);
      for (auto& [key, conn] : open) all.push_back(conn);
      open.clear();
      all.insert(all.end(), retired.begin(), retired.end());
      retired.clear();
    }
    for (auto& conn : all) conn->close();
    for (auto& conn : all) conn->join();
  }
};

Expected<void> load(Registry& registry, CommandCall& call, AppHandle&) {
  registry.reap();
  const Resolver resolver = call.resolver;
  const auto db = require_arg<std::string>(call, "db");
  if (!db) return failure(db.error());
  const std::string& key = *db;
  auto file = file_of(key);
  if (!file) return failure("invalid database " + key + ": expected \"sqlite:\" followed by an absolute file path");
  auto answer = [resolver, key](const Expected<sqlite3*>& db, sql::StatementCache&) {
    if (db) {
      resolver.resolve(key);
    } else {
      resolver.reject(db.error());
    }
  };
  std::lock_guard<std::mutex> hold(registry.mutex);
  auto it = registry.open.find(key);
  if (it == registry.open.end()) {
    try {
      auto conn = std::make_shared<sql::Connection>(
          *file, [&registry, key](sql::Connection& failed) { registry.retire(key, failed); });
      it = registry.open.emplace(key, std::move(conn)).first;
    } catch (const std::system_error& e) {
      // Starting a thread reports its failure only by throwing.
      return failure("cannot start a worker for " + key + ": " + e.what());
    }
  }
  if (!it->second->post(answer)) return failure(not_loaded_text(key));
  return {};
}

Expected<void> close(Registry& registry, CommandCall& call, AppHandle&) {
  registry.reap();
  const Resolver resolver = call.resolver;
  const auto named = optional_arg<std::string>(call, "db");
  if (!named) return failure(named.error());
  const std::optional<std::string>& db = *named;
  std::vector<std::shared_ptr<sql::Connection>> closing;
  {
    std::lock_guard<std::mutex> hold(registry.mutex);
    if (db) {
      auto it = registry.open.find(*db);
      if (it == registry.open.end()) return failure(not_loaded_text(*db));
      closing.push_back(it->second);
      registry.open.erase(it);
    } else {
      for (auto& [key, conn] : registry.open) closing.push_back(conn);
      registry.open.clear();
    }
    registry.retired.insert(registry.retired.end(), closing.begin(), closing.end());
  }
  if (closing.empty()) {
    resolver.resolve(true);
    return {};
  }
  // Answer once every connection has finished its queued work and closed its file.
  auto left = std::make_shared<std::atomic<std::size_t>>(closing.size());
  for (auto& conn : closing)
    conn->close([left, resolver] {
      if (left->fetch_sub(1) == 1) resolver.resolve(true);
    });
  return {};
}

// Runs a call's statements on a connection: execute's, or select's in the row form the call asked for.
using Statements = std::function<Expected<Json>(sqlite3* db, std::string_view query, const Json& values,
                                                sql::StatementCache& kept, sql::Allowed allowed)>;

// The connection's busy timeout as it stands: the page may have set its own with a PRAGMA.
std::optional<int> busy_timeout_of(sqlite3* db) {
  std::optional<int> ms;
  auto take = [](void* out, int columns, char** values, char**) {
    if (columns == 1 && values[0]) *static_cast<std::optional<int>*>(out) = std::atoi(values[0]);
    return 0;
  };
  if (sqlite3_exec(db, "PRAGMA busy_timeout", take, &ms, nullptr) != SQLITE_OK) return std::nullopt;
  return ms;
}

// How long a read may hold the calling thread (the window's) before it goes to the worker instead.
constexpr auto kReadHereBudget = std::chrono::milliseconds(2);

// A read on an idle connection, run on the calling thread: only reads (sql::Allowed::reads), without
// waiting for a lock and within kReadHereBudget. What it cannot finish so (a write, a PRAGMA, a busy
// file, a long scan, an error) has changed nothing and answers false, to be run on the worker like
// any other call. The connection's settings are the page's own: only the busy timeout is lifted for
// the read, and put back as it was.
bool read_here(sqlite3* db, sql::StatementCache& kept, const Statements& statements, std::string_view query,
               const Json& values, const Resolver& resolver) {
  if (!sqlite3_get_autocommit(db)) return false;  // an interrupted read must not end a transaction
  const std::optional<int> busy_timeout = busy_timeout_of(db);
  if (!busy_timeout) return false;
  sqlite3_busy_timeout(db, 0);
  const auto deadline = std::chrono::steady_clock::now() + kReadHereBudget;
  auto over_budget = [](void* until) -> int {
    return std::chrono::steady_clock::now() > *static_cast<const std::chrono::steady_clock::time_point*>(until);
  };
  sqlite3_progress_handler(db, 1000, over_budget, const_cast<std::chrono::steady_clock::time_point*>(&deadline));
  Expected<Json> rows = [&]() -> Expected<Json> {
    try {
      return statements(db, query, values, kept, sql::Allowed::reads);
    } catch (const std::exception& e) {
      return failure(e.what());
    }
  }();
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  sqlite3_busy_timeout(db, *busy_timeout);
  if (!rows) return false;
  resolver.resolve(std::move(*rows));
  return true;
}

// `reads`: the statements only read, so on an idle connection they may run on the calling thread.
Expected<void> run_statements(Registry& registry, CommandCall& call, Statements statements, bool reads) {
  registry.reap();
  const Resolver resolver = call.resolver;
  const auto named = require_arg<std::string>(call, "db");
  if (!named) return failure(named.error());
  const std::string& db = *named;
  auto query = require_arg<std::string>(call, "query");
  if (!query) return failure(query.error());
  auto values = take_optional_arg(call, "values");
  if (!values) return failure(values.error());
  Json list = std::move(*values).value_or(Json::array());
  if (!list.is_array()) return invalid_arg(call, "values", "expected a list of values");
  if (reads) {
    bool answered = false;
    registry.run_here_if_idle(db, [&](sqlite3* handle, sql::StatementCache& kept) {
      answered = read_here(handle, kept, statements, *query, list, resolver);
    });
    if (answered) return {};
  }
  auto job = [resolver, statements = std::move(statements), query = std::move(*query), list = std::move(list)](
                 const Expected<sqlite3*>& db, sql::StatementCache& kept) {
    if (!db) return resolver.reject(db.error());
    try {
      resolver.settle(statements(*db, query, list, kept, sql::Allowed::any));
    } catch (const std::exception& e) {
      resolver.reject(e.what());
    }
  };
  if (!registry.post(db, std::move(job))) return failure(not_loaded_text(db));
  return {};
}

Expected<void> execute(Registry& registry, CommandCall& call, AppHandle&) {
  return run_statements(
      registry, call,
      [](sqlite3* db, std::string_view query, const Json& values, sql::StatementCache& kept, sql::Allowed allowed) {
        return sql::execute(db, query, values, &kept, allowed);
      },
      false);
}

// "rowForm": "arrays" answers the column names once and each row as a list (see sql::RowForm);
// without it, or with "objects", each row is an object keyed by column name.
Expected<void> select(Registry& registry, CommandCall& call, AppHandle&) {
  const auto asked = optional_arg<std::string>(call, "rowForm");
  if (!asked) return failure(asked.error());
  const std::string form = asked->value_or("objects");
  if (form != "objects" && form != "arrays") return invalid_arg(call, "rowForm", "expected \"objects\" or \"arrays\"");
  const auto row_form = form == "arrays" ? sql::RowForm::arrays : sql::RowForm::objects;
  return run_statements(
      registry, call,
      [row_form](sqlite3* db, std::string_view query, const Json& values, sql::StatementCache& kept,
                 sql::Allowed allowed) { return sql::select(db, query, values, row_form, &kept, allowed); },
      true);
}

}  // namespace

std::unique_ptr<TableFacility> make_sql_facility() {
  auto registry = std::make_shared<Registry>();
  return std::make_unique<TableFacility>("sql",
                                         CommandTable{
                                             {"close", with_state(registry, close)},
                                             {"execute", with_state(registry, execute)},
                                             {"load", with_state(registry, load)},
                                             {"select", with_state(registry, select)},
                                         },
                                         [registry] { registry->shutdown(); });
}

}  // namespace tarvo::platform
