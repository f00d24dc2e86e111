// What a connection's kept statements hold: runs distinct large queries through the SQL facility's
// statement runner with one statement cache, as the page's calls would on one connection, then as
// many small ones, which push the large ones out of the cache. Prints the process's resident size
// and SQLite's own count of the memory it holds after each phase.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/facilities/sql_statements.h"

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

void report(const char* phase) {
  std::printf("{\"phase\":\"%s\",\"rssMiB\":%.1f,\"sqliteMiB\":%.1f}\n", phase, resident_kib() / 1024.0,
              static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
  const long queries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 16;
  const long mib = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8;
  if (queries <= 0 || mib <= 0) {
    std::fprintf(stderr, "usage: %s [queries (16)] [MiB per query (8)]\n", argv[0]);
    return 2;
  }
  sqlite3* raw = nullptr;
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) return 1;
  std::unique_ptr<sqlite3, DbClose> db(raw);
  namespace sql = tarvo::platform::sql;
  sql::StatementCache kept;
  report("start");
  const std::string literal(static_cast<std::size_t>(mib) * 1024 * 1024, 'x');
  for (long i = 0; i < queries; ++i) {
    const std::string query = "SELECT '" + literal + "' AS v, " + std::to_string(i) + " AS k";
    if (!sql::select(db.get(), query, tarvo::Json::array(), sql::RowForm::arrays, &kept)) return 1;
  }
  report("after the large queries");
  for (long i = 0; i < static_cast<long>(sql::StatementCache::kCapacity); ++i) {
    if (!sql::select(db.get(), "SELECT " + std::to_string(i) + " AS k", tarvo::Json::array(), sql::RowForm::arrays,
                     &kept))
      return 1;
  }
  report("after as many small ones");
  return 0;
}
