#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarvo::pictures {

// Why a picture is not shown, in the two kinds the page treats apart: a passing failure (no answer, a
// connection error, a time-out, a 5xx, 408 or 429, the host too busy right now) is tried again later; a
// refusal (over a cap, not a picture, an address the host will not read, a body that does not decode) is
// final for the session.
struct PictureFailure {
  bool passing = false;
  std::string text;
};
template <class T>
using PictureOutcome = std::expected<T, PictureFailure>;

[[nodiscard]] inline std::unexpected<PictureFailure> passing(std::string text) {
  return std::unexpected(PictureFailure{true, std::move(text)});
}
[[nodiscard]] inline std::unexpected<PictureFailure> refused(std::string text) {
  return std::unexpected(PictureFailure{false, std::move(text)});
}

}  // namespace tarvo::pictures
