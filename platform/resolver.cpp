#include "platform/resolver.h"

#include <atomic>

namespace tarvo::platform {

struct Resolver::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

Resolver::Resolver(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Resolver::resolve(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(true, std::move(value));
}

void Resolver::reject(std::string_view text) const { reject_value(Json(std::string(text))); }

void Resolver::reject_value(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(false, std::move(value));
}

bool Resolver::answered() const { return state_ && state_->answered.load(); }

}  // namespace tarvo::platform
