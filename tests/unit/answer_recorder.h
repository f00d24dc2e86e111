#pragma once

// The one way tests see a call's answer: a recorder hands out calls (or resolvers) and keeps
// the first answer, how many came and from whatever thread they came.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/command_call.h"
#include "platform/resolver.h"

namespace tarvo::testing {

class AnswerRecorder {
 public:
  struct Answer {
    bool ok = false;
    Json value;
  };

  // Runs on the answering thread as each answer arrives, before it is recorded.
  using Hook = std::function<void(bool ok, const Json& value)>;

  // A resolver whose answers land here. Copies of the recorder share what it recorded.
  [[nodiscard]] platform::Resolver resolver(Hook on_answer = {}) const {
    return platform::Resolver([state = state_, on_answer = std::move(on_answer)](bool ok, Json value) {
      if (on_answer) on_answer(ok, value);
      {
        std::lock_guard<std::mutex> hold(state->mutex);
        ++state->count;
        if (!state->answer) state->answer = Answer{ok, std::move(value)};
      }
      state->ready.notify_all();
    });
  }

  // A call from the host's own page that answers here.
  [[nodiscard]] platform::CommandCall call(std::string name, Json args = Json::object(),
                                           std::string page_url = "tarvo://localhost/", Hook on_answer = {}) const {
    platform::CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.page_url = std::move(page_url);
    call.resolver = resolver(std::move(on_answer));
    return call;
  }

  // The first answer, waiting up to `limit` for it (a hang shows as a failed test, not a stuck run).
  std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> hold(state_->mutex);
    state_->ready.wait_for(hold, limit, [this] { return state_->answer.has_value(); });
    return state_->answer;
  }
  // The first answer if there is one already.
  [[nodiscard]] std::optional<Answer> now() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->answer;
  }
  [[nodiscard]] bool answered() const { return now().has_value(); }
  [[nodiscard]] int count() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->count;
  }

  // These wait for the answer.
  [[nodiscard]] bool ok() const {
    auto answer = wait();
    return answer && answer->ok;
  }
  [[nodiscard]] Json value() const {
    auto answer = wait();
    return answer ? answer->value : Json("<no answer>");
  }
  // The failure text, or a marker that makes a comparison fail when the call succeeded.
  [[nodiscard]] std::string error() const {
    auto answer = wait();
    if (!answer) return "<no answer>";
    if (answer->ok) return "<succeeded with " + answer->value.dump() + ">";
    return answer->value.is_string() ? answer->value.get<std::string>() : answer->value.dump();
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

// A call with `args` whose answer the returned recorder keeps; `on_answer` (optional) runs first.
inline std::pair<platform::CommandCall, std::shared_ptr<AnswerRecorder>> make_call(
    Json args, AnswerRecorder::Hook on_answer = {}) {
  auto recorder = std::make_shared<AnswerRecorder>();
  return {recorder->call({}, std::move(args), {}, std::move(on_answer)), recorder};
}

}  // namespace tarvo::testing
