#pragma once

// A stand-in application for facility tests, and a way to wait for a call's answer.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "platform/app_handle.h"
#include "platform/command_call.h"
#include "platform/task_runtime.h"

namespace tarvo::testing {

class FakeAppHandle final : public platform::AppHandle {
 public:
  explicit FakeAppHandle(std::filesystem::path data_dir = "/tmp/tarvo-test-data") : data_dir_(std::move(data_dir)) {}

  [[nodiscard]] const config::AppContext& context() const override { return context_; }
  [[nodiscard]] std::filesystem::path data_dir() const override { return data_dir_; }
  [[nodiscard]] platform::SharedState& state() override { return state_; }
  [[nodiscard]] const std::vector<std::string>& start_args() const override { return start_args_; }
  void emit(std::string_view, Json) override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  void exit(int code) override {
    std::lock_guard<std::mutex> hold(mutex_);
    exit_codes_.push_back(code);
  }
  void restart() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++restarts_;
  }

  config::AppContext& mutable_context() { return context_; }
  std::vector<int> exit_codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return exit_codes_;
  }
  int restarts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return restarts_;
  }

 private:
  config::AppContext context_{};
  std::filesystem::path data_dir_;
  platform::SharedState state_;
  std::vector<std::string> start_args_{"/usr/bin/tarvo"};
  std::mutex mutex_;
  std::vector<int> exit_codes_;
  int restarts_ = 0;
  platform::TaskRuntime runtime_{2};
};

// The one answer of a call, filled from whatever thread answers it.
class Answer {
 public:
  // Waits up to `limit` (a hang shows as a failed test, not a stuck run).
  bool wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return ready_.wait_for(hold, limit, [this] { return value_.has_value(); });
  }
  [[nodiscard]] bool answered() {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_.has_value();
  }
  [[nodiscard]] bool ok() {
    wait();
    std::lock_guard<std::mutex> hold(mutex_);
    return value_ && ok_;
  }
  [[nodiscard]] Json value() {
    wait();
    std::lock_guard<std::mutex> hold(mutex_);
    return value_.value_or(Json("<no answer>"));
  }
  // The failure text, or a marker that makes a comparison fail when the call succeeded.
  [[nodiscard]] std::string error() {
    wait();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!value_) return "<no answer>";
    if (ok_) return "<succeeded with " + value_->dump() + ">";
    return value_->is_string() ? value_->get<std::string>() : value_->dump();
  }

  void set(bool ok, Json value) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ok_ = ok;
      value_ = std::move(value);
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool ok_ = false;
  std::optional<Json> value_;
};

// A call whose answer lands in the returned Answer; `on_answer` (optional) runs first.
inline std::pair<platform::CommandCall, std::shared_ptr<Answer>> make_call(
    Json args, std::function<void(bool, const Json&)> on_answer = {}) {
  auto answer = std::make_shared<Answer>();
  platform::CommandCall call;
  call.args = std::move(args);
  call.resolver = platform::Resolver([answer, on_answer](bool ok, Json value) {
    if (on_answer) on_answer(ok, value);
    answer->set(ok, std::move(value));
  });
  return {std::move(call), answer};
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-facility-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tarvo::testing
