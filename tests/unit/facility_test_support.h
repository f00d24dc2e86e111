#pragma once

// The stand-in application, ways to wait for a call's answer, and scoped folders and variables for tests.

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

#include "fake_app_handle.h"
#include "platform/command_call.h"

namespace tarvo::testing {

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

// Makes a call whose answers it records, from whatever thread they come.
class AnswerProbe {
 public:
  struct Answer {
    bool ok = false;
    Json value;
  };

  platform::CommandCall call(std::string name, Json args = Json::object()) {
    platform::CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.page_url = "tarvo://localhost/";
    call.resolver = platform::Resolver([state = state_](bool ok, Json value) {
      std::lock_guard<std::mutex> hold(state->mutex);
      ++state->count;
      if (!state->answer) state->answer = Answer{ok, std::move(value)};
      state->ready.notify_all();
    });
    return call;
  }

  // The answer, waiting up to `limit` for it.
  std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(state_->mutex);
    state_->ready.wait_for(hold, limit, [this] { return state_->answer.has_value(); });
    return state_->answer;
  }
  // The answer if there is one already.
  std::optional<Answer> now() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->answer;
  }
  [[nodiscard]] int count() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Answer> answer;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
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
