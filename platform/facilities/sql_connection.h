#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.h"
#include "platform/facilities/sql_statements.h"

struct sqlite3;

namespace tarvo::platform::sql {

// Another connection (or program) may hold the file's lock for a moment.
inline constexpr int kBusyTimeoutMs = 5000;

// One open database with the thread that serves it: work runs in the order it was posted,
// one piece at a time, so SQLite needs no locking of its own.
class Connection {
 public:
  // A job sees the handle, or the reason the database could not be opened, and the statements
  // the connection keeps prepared.
  using Job = std::function<void(const Expected<sqlite3*>& db, StatementCache& kept)>;

  // Starts the worker, which first creates the file's folders and opens the file.
  // `on_open_failed` runs on the worker when that fails. Throws std::system_error when no
  // thread can be started.
  Connection(std::filesystem::path file, std::function<void(Connection&)> on_open_failed);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False once the connection is closing.
  bool post(Job job);
  // Runs `job` on the calling thread at once, when the file is open, nothing is queued or running
  // and the connection is not closing: the answer then needs no trip to the worker and back, and
  // comes in order all the same. False, with `job` not run, otherwise.
  bool run_here_if_idle(const std::function<void(sqlite3* db, StatementCache& kept)>& job);
  // Lets the queued work finish, closes the handle, then runs `after` on the worker.
  void close(std::function<void()> after = {});
  // Waits for the worker to end; it ends only after close().
  void join();
  [[nodiscard]] bool finished();

 private:
  void work();
  [[nodiscard]] Expected<sqlite3*> open() const;

  std::filesystem::path file_;
  std::function<void(Connection&)> on_open_failed_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<std::function<void()>> after_close_;
  bool closing_ = false;
  bool finished_ = false;
  sqlite3* db_ = nullptr;  // while open
  StatementCache kept_;    // used by whoever runs a job, like db_
  bool working_ = false;   // the worker runs a job
  bool borrowed_ = false;  // another thread runs one, through run_here_if_idle
  std::thread worker_;
};

}  // namespace tarvo::platform::sql
