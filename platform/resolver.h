#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tarvo::platform {

// Carries the one answer of a command call back to the page. Copies share one state: the
// first answer wins and later ones are dropped, so a body may answer from any path without
// double replies. Safe from any thread: the sink that the bridge supplies moves the answer
// to the main thread itself.
class Resolver {
 public:
  using Sink = std::function<void(bool ok, Json value)>;

  Resolver() = default;  // answers nowhere
  explicit Resolver(Sink sink);

  void resolve(Json value) const;
  // A failure as the page sees it: a plain JSON string, never an error object.
  void reject(std::string_view text) const;
  void reject_value(Json value) const;
  [[nodiscard]] bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarvo::platform
