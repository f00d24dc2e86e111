#pragma once

// A stand-in application for the own commands' tests: a fresh data folder per instance,
// tasks counted and awaited, emitted events recorded, and a probe for one call's answer.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "platform/app_handle.h"
#include "platform/command_call.h"
#include "platform/task_runtime.h"

namespace tarvo::testing {
// Its own inline namespace: facility_test_support.h has a FakeAppHandle of its own, and two
// classes of one name in one test binary would share (and break) each other's members.
inline namespace own_commands {

class FakeAppHandle final : public platform::AppHandle {
 public:
  FakeAppHandle() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-app-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
    data_dir_ = root_;
  }
  ~FakeAppHandle() override {
    wait_idle();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  [[nodiscard]] const config::AppContext& context() const override { return context_; }
  [[nodiscard]] std::filesystem::path data_dir() const override { return data_dir_; }
  [[nodiscard]] platform::SharedState& state() override { return state_; }
  [[nodiscard]] const std::vector<std::string>& start_args() const override { return start_args_; }
  void emit(std::string_view event, Json payload) override {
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
  void exit(int) override {}
  void restart() override {}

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
  [[nodiscard]] std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  config::AppContext context_{};
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  platform::SharedState state_;
  std::vector<std::string> start_args_{"/usr/bin/tarvo"};
  std::mutex mutex_;
  std::condition_variable idle_;
  int spawned_ = 0;
  int running_ = 0;
  std::vector<std::pair<std::string, Json>> events_;
  platform::TaskRuntime runtime_{2};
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

}  // namespace own_commands
}  // namespace tarvo::testing
