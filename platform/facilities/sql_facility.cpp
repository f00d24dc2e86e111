#include "platform/facilities/sql_facility.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

}  // namespace

// The open connections by connection string. Lock order: the registry, then a connection.
struct SqlFacility::Registry {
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
};

SqlFacility::SqlFacility() : registry_(std::make_unique<Registry>()) {}

SqlFacility::~SqlFacility() { shutdown(); }

bool SqlFacility::handle(std::string_view command, CommandCall& call, AppHandle&) {
  if (command != "load" && command != "execute" && command != "select" && command != "close") return false;
  registry_->reap();
  Registry& registry = *registry_;
  Resolver resolver = call.resolver;

  if (command == "load") {
    auto db = get_arg<std::string>(call, command, "db");
    if (!db) {
      resolver.reject(db.error);
      return true;
    }
    auto file = file_of(*db.value);
    if (!file) {
      resolver.reject("invalid database " + *db.value + ": expected \"sqlite:\" followed by an absolute file path");
      return true;
    }
    std::string key = *db.value;
    auto answer = [resolver, key](sqlite3* handle, const std::string& open_error) {
      if (handle) {
        resolver.resolve(key);
      } else {
        resolver.reject(open_error);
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
        resolver.reject("cannot start a worker for " + key + ": " + e.what());
        return true;
      }
    }
    if (!it->second->post(answer)) resolver.reject(not_loaded_text(key));
    return true;
  }

  if (command == "close") {
    auto db = get_optional_arg<std::string>(call, command, "db");
    if (!db) {
      resolver.reject(db.error);
      return true;
    }
    std::vector<std::shared_ptr<sql::Connection>> closing;
    {
      std::lock_guard<std::mutex> hold(registry.mutex);
      if (db.value->has_value()) {
        auto it = registry.open.find(**db.value);
        if (it == registry.open.end()) {
          resolver.reject(not_loaded_text(**db.value));
          return true;
        }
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
      return true;
    }
    // Answer once every connection has finished its queued work and closed its file.
    auto left = std::make_shared<std::atomic<std::size_t>>(closing.size());
    for (auto& conn : closing)
      conn->close([left, resolver] {
        if (left->fetch_sub(1) == 1) resolver.resolve(true);
      });
    return true;
  }

  // execute and select
  auto db = get_arg<std::string>(call, command, "db");
  if (!db) {
    resolver.reject(db.error);
    return true;
  }
  auto query = get_arg<std::string>(call, command, "query");
  if (!query) {
    resolver.reject(query.error);
    return true;
  }
  auto values = get_optional_arg<Json>(call, command, "values");
  if (!values) {
    resolver.reject(values.error);
    return true;
  }
  Json list = values.value->value_or(Json::array());
  if (!list.is_array()) {
    resolver.reject(invalid_args_text("values", command, "expected a list of values"));
    return true;
  }
  const bool is_select = command == "select";
  auto job = [resolver, is_select, query = std::move(*query.value), list = std::move(list)](
                 sqlite3* handle, const std::string& open_error) {
    if (!handle) return resolver.reject(open_error);
    try {
      sql::Outcome out = is_select ? sql::select(handle, query, list) : sql::execute(handle, query, list);
      if (out.ok) {
        resolver.resolve(std::move(out.value));
      } else {
        resolver.reject(out.error);
      }
    } catch (const std::exception& e) {
      resolver.reject(e.what());
    }
  };
  if (!registry.post(*db.value, std::move(job))) resolver.reject(not_loaded_text(*db.value));
  return true;
}

void SqlFacility::shutdown() {
  if (!registry_) return;
  std::vector<std::shared_ptr<sql::Connection>> all;
  {
    std::lock_guard<std::mutex> hold(registry_->mutex);
    for (auto& [key, conn] : registry_->open) all.push_back(conn);
    registry_->open.clear();
    all.insert(all.end(), registry_->retired.begin(), registry_->retired.end());
    registry_->retired.clear();
  }
  for (auto& conn : all) conn->close();
  for (auto& conn : all) conn->join();
}

}  // namespace tarvo::platform
