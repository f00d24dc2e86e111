// Runs the same parameterised SELECT many times against a database file, the way a bridge call
// does it (prepare, bind, step through every row, read every column, finalize), and prints the
// elapsed time. The figure is the native baseline that host-bench.mjs sets the bridge against.

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <database file> <query with one ?> <calls> <distinct keys>\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const std::string query = argv[2];
  const long calls = std::strtol(argv[3], nullptr, 10);
  const long keys = std::strtol(argv[4], nullptr, 10);
  if (calls <= 0 || keys <= 0) {
    std::fprintf(stderr, "calls and keys must be positive\n");
    return 2;
  }

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open: %s\n", raw ? sqlite3_errmsg(raw) : "out of memory");
    sqlite3_close_v2(raw);
    return 1;
  }
  std::unique_ptr<sqlite3, DbClose> db(raw);

  long rows = 0;
  double checksum = 0;  // keeps the reads from being optimised away
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) {
    sqlite3_stmt* st_raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &st_raw, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db.get()));
      return 1;
    }
    std::unique_ptr<sqlite3_stmt, StmtFinalize> st(st_raw);
    sqlite3_bind_int64(st.get(), 1, i % keys + 1);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      ++rows;
      for (int c = 0, n = sqlite3_column_count(st.get()); c < n; ++c) {
        sqlite3_column_name(st.get(), c);
        switch (sqlite3_column_type(st.get(), c)) {
          case SQLITE_INTEGER:
            checksum += static_cast<double>(sqlite3_column_int64(st.get(), c));
            break;
          case SQLITE_FLOAT:
            checksum += sqlite3_column_double(st.get(), c);
            break;
          case SQLITE_TEXT:
            checksum += sqlite3_column_bytes(st.get(), c);
            break;
          default:
            break;
        }
      }
    }
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db.get()));
      return 1;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"calls\":%ld,\"rows\":%ld,\"ms\":%.3f,\"checksum\":%.1f}\n", calls, rows, ms, checksum);
  return 0;
}
