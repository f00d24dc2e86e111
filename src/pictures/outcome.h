#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace tarvo::pictures {

// Why a picture is not shown, in the two kinds the page treats apart: a passing failure (no answer, a
// connection error, a read that stopped moving, a 5xx, 408 or 429) is tried again later, no sooner than the
// server asked when it said; a refusal (over a cap, not a picture, an address the host will not read, a body
// that does not decode) is final for the session.
struct PictureFailure {
  bool passing = false;
  std::string text;
  // The server's Retry-After, in seconds from now, when it gave one.
  std::optional<long> retry_after_seconds;
};
template <class T>
using PictureOutcome = std::expected<T, PictureFailure>;

[[nodiscard]] inline std::unexpected<PictureFailure> passing(std::string text) {
  return std::unexpected(PictureFailure{true, std::move(text), std::nullopt});
}
[[nodiscard]] inline std::unexpected<PictureFailure> refused(std::string text) {
  return std::unexpected(PictureFailure{false, std::move(text), std::nullopt});
}

}  // namespace tarvo::pictures
