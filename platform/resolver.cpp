/*
 * Hands one answer to whichever sink the resolver was built with. The answering methods first
 * claim the shared answered flag, then State::send passes the value on, as JSON text or as a Json
 * value. Copies hold the same State, so a claim made through one is seen by the others.
 */
#include "platform/resolver.h"

#include <atomic>

namespace tarvo::platform {

namespace {

// Text that could not go out as UTF-8 is replaced rather than dropping the whole answer.
template <class J>
std::string to_text(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

struct Resolver::State {
  Sink sink;
  TextSink text_sink;
  std::atomic<bool> answered{false};

  template <class J>
  void send(bool ok, J value) {
    // The text sink goes first; without either sink the answer is dropped.
    if (text_sink)
      text_sink(ok, to_text(value));
    else if (sink)
      sink(ok, Json(std::move(value)));
  }
};

Resolver::Resolver(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Resolver Resolver::with_text_sink(TextSink sink) {
  Resolver resolver;
  resolver.state_ = std::make_shared<State>();
  resolver.state_->text_sink = std::move(sink);
  return resolver;
}

void Resolver::resolve(Json value) const {
  // exchange sets the flag and returns its old value in one step, so of two racing threads only
  // one goes on.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(true, std::move(value));
}

void Resolver::resolve_ordered(const OrderedJson& value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(true, value);
}

void Resolver::reject(std::string_view text) const { reject_value(Json(std::string(text))); }

void Resolver::reject_value(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(false, std::move(value));
}

// Turns true when an answer is claimed, which can be before the sink has finished.
bool Resolver::answered() const { return state_ && state_->answered.load(); }

}  // namespace tarvo::platform
