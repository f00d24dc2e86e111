#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/expected.h"
#include "platform/json.h"

namespace tarvo::platform {

// Carries the one answer of a command call back to the page. Copies share one state: the
// first answer wins and later ones are dropped, so a body may answer from any path without
// double replies. Safe from any thread: the sink that the bridge supplies moves the answer
// to the main thread itself.
class Resolver {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  // Takes the answer as JSON text. The bridge uses it: a record answered as OrderedJson then
  // reaches the page with its fields in their own order, not sorted by name.
  using TextSink = std::function<void(bool ok, std::string json_text)>;

  Resolver() = default;  // answers nowhere
  explicit Resolver(Sink sink);
  [[nodiscard]] static Resolver with_text_sink(TextSink sink);

  void resolve(Json value) const;
  // Only an OrderedJson picks this one; literals and Json values take the plain overload.
  template <class T>
  requires std::same_as<std::remove_cvref_t<T>, OrderedJson>
  void resolve(T&& value) const { resolve_ordered(value); }
  // A failure as the page sees it: a plain JSON string, never an error object.
  void reject(std::string_view text) const;
  void reject_value(Json value) const;
  // Resolves with the value or rejects with the failure text.
  template <class T>
  void settle(const Expected<T>& outcome) const {
    if (outcome)
      resolve(*outcome);
    else
      reject(outcome.error());
  }
  [[nodiscard]] bool answered() const;

 private:
  struct State;
  void resolve_ordered(const OrderedJson& value) const;
  std::shared_ptr<State> state_;
};

}  // namespace tarvo::platform
