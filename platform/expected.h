#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarvo {

// A value, or the failure text the page receives unchanged: the one result type of anything
// that can fail on a caller's behalf.
template <class T>
using Expected = std::expected<T, std::string>;

// The failing side of an Expected: `return failure("database is not open");`.
[[nodiscard]] inline std::unexpected<std::string> failure(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tarvo
