#pragma once

// A stand-in application for tests: its own data folder (a fresh temporary one unless a path
// is given), tasks counted and awaited, and emitted events, exits and restarts recorded.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "platform/app_handle.h"
#include "platform/app_records.h"
#include "platform/task_runtime.h"
#include "temp_dir.h"

namespace tarvo::testing {

class FakeAppHandle final : public platform::AppHandle {
 public:
  // A fresh temporary data folder, removed with the object.
  FakeAppHandle() : root_(std::in_place, "tarvo-app"), data_dir_(root_->path()) {}
  // A data folder the test owns; nothing is made or removed there.
  explicit FakeAppHandle(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  ~FakeAppHandle() override { wait_idle(); }
  FakeAppHandle(const FakeAppHandle&) = delete;
  FakeAppHandle& operator=(const FakeAppHandle&) = delete;

  [[nodiscard]] const platform::AppRecords& records() const override { return records_; }
  [[nodiscard]] std::filesystem::path data_dir() const override { return data_dir_; }
  [[nodiscard]] platform::SharedState& state() override { return state_; }
  [[nodiscard]] const std::vector<std::string>& start_args() const override { return start_args_; }
  void emit(std::string_view event, OrderedJson payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++spawned_;
      ++running_;
    }
    runtime_.spawn([this, task = std::move(task)] {
      struct Done {
        FakeAppHandle* app;
        ~Done() {
          std::lock_guard<std::mutex> hold(app->mutex_);
          --app->running_;
          app->idle_.notify_all();
        }
      } done{this};
      task();
    });
  }
  void exit(int code) override {
    std::lock_guard<std::mutex> hold(mutex_);
    exit_codes_.push_back(code);
  }
  void restart() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++restarts_;
  }

  platform::AppRecords& mutable_records() { return records_; }
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  [[nodiscard]] int spawned() {
    std::lock_guard<std::mutex> hold(mutex_);
    return spawned_;
  }
  // Waits until every task started so far has ended.
  void wait_idle() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait_for(hold, std::chrono::seconds(30), [this] { return running_ == 0; });
  }
  [[nodiscard]] std::vector<std::pair<std::string, OrderedJson>> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  [[nodiscard]] std::vector<int> exit_codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return exit_codes_;
  }
  [[nodiscard]] int restarts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return restarts_;
  }

 private:
  // The program's own identity and window; no access policy and no facility settings.
  static platform::AppRecords program_identity_only() {
    static const config::AppConfig program;
    platform::AppRecords records;
    records.identity = {program.product_name, program.version, program.identifier};
    records.window = program.window;
    return records;
  }

  platform::AppRecords records_ = program_identity_only();
  std::optional<TempDir> root_;
  std::filesystem::path data_dir_;
  platform::SharedState state_;
  std::vector<std::string> start_args_{"/usr/bin/tarvo"};
  std::mutex mutex_;
  std::condition_variable idle_;
  int spawned_ = 0;
  int running_ = 0;
  std::vector<std::pair<std::string, OrderedJson>> events_;
  std::vector<int> exit_codes_;
  int restarts_ = 0;
  // Last, so its workers are joined before anything they touch goes.
  platform::TaskRuntime runtime_{2};
};

}  // namespace tarvo::testing
