#include "platform/facilities/sql_connection.h"

#include <sqlite3.h>

#include <utility>

#include "platform/private_files.h"

namespace tarvo::platform::sql {

Connection::Connection(std::filesystem::path file, std::function<void(Connection&)> on_open_failed)
    : file_(std::move(file)), on_open_failed_(std::move(on_open_failed)) {
  worker_ = std::thread([this] { work(); });
}

Connection::~Connection() {
  close();
  join();
}

bool Connection::post(Job job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closing_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

bool Connection::run_here_if_idle(const std::function<void(sqlite3* db, StatementCache& kept)>& job) {
  sqlite3* db = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closing_ || working_ || borrowed_ || !jobs_.empty() || db_ == nullptr) return false;
    borrowed_ = true;
    db = db_;
  }
  struct GiveBack {
    Connection& self;
    ~GiveBack() {
      {
        std::lock_guard<std::mutex> hold(self.mutex_);
        self.borrowed_ = false;
      }
      self.ready_.notify_one();
    }
  } give_back{*this};
  job(db, kept_);
  return true;
}

void Connection::close(std::function<void()> after) {
  bool already_closed = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    already_closed = finished_;
    if (after && !already_closed) after_close_.push_back(std::move(after));
    closing_ = true;
  }
  ready_.notify_one();
  if (after && already_closed) after();
}

void Connection::join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool Connection::finished() {
  std::lock_guard<std::mutex> hold(mutex_);
  return finished_;
}

Expected<sqlite3*> Connection::open() const {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return failure("cannot create the folder " + file_.parent_path().string() + ": " + ec.message());
  // The local database holds the user's messages and drafts: readable by its owner only. Its
  // -wal and -shm files take the database file's mode.
  create_private_file(file_);
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = "cannot open " + file_.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return failure(std::move(error));
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The page writes one row per call (a message, a draft); with the rollback journal every
  // one of them waits for several disk flushes. The write-ahead log needs one, and with
  // synchronous=NORMAL a crash can lose only the last commits, never corrupt the file.
  // A file that cannot switch (a read-only folder, say) keeps working as it is.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  return db;
}

void Connection::work() {
  const Expected<sqlite3*> db = open();
  if (!db && on_open_failed_) on_open_failed_(*this);
  if (db) {
    std::lock_guard<std::mutex> hold(mutex_);
    db_ = *db;
  }

  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // A job run by another thread holds the handle until it is done.
      ready_.wait(hold, [this] { return !borrowed_ && (closing_ || !jobs_.empty()); });
      if (jobs_.empty()) {  // closing, and everything queued has run
        db_ = nullptr;
        break;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      working_ = true;
    }
    try {
      job(db, kept_);
    } catch (...) {
      // A job answers its own call; one that throws must not take the connection down.
    }
    std::lock_guard<std::mutex> hold(mutex_);
    working_ = false;
  }

  // A statement left unfinalized would keep the file open after the close.
  kept_.clear();
  if (db) sqlite3_close_v2(*db);
  std::vector<std::function<void()>> after;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    after.swap(after_close_);
  }
  for (auto& fn : after) fn();
}

}  // namespace tarvo::platform::sql
