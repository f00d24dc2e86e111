#pragma once

#include <string>
#include <utility>

#include "platform/json.h"
#include "platform/resolver.h"

namespace tarvo::host {

// What an own command's body answers: a JSON value, or a failure text the page receives as a
// plain string. Records keep the field order they were built in (AppEntry, AppUpdate).
struct Outcome {
  bool ok = true;
  OrderedJson value;
  std::string error;

  [[nodiscard]] static Outcome success(OrderedJson value) { return {true, std::move(value), {}}; }
  [[nodiscard]] static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }

  void answer(const platform::Resolver& resolver) const {
    if (ok)
      resolver.resolve(value);
    else
      resolver.reject(error);
  }
};

}  // namespace tarvo::host
