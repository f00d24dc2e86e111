#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "src/picture_decoder/protocol.h"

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

// A picture that someone else chose is read by the host, never by the page: one GET of an http(s)
// address, without cookies or credentials, bounded in bytes and time.
inline constexpr long kPictureConnectSeconds = 15;
inline constexpr long kPictureTotalSeconds = 30;

// An absolute http or https URL with a host and no user name or password; the failure says why not.
[[nodiscard]] Expected<void> check_picture_url(std::string_view url);

// What an answer's status means for the picture: nothing for a 2xx, else why it is not shown.
[[nodiscard]] std::optional<PictureFailure> status_failure(long status);

// The bytes of a `data:<anything>;base64,<...>` URL, refused when it is written out as text (in practice
// an SVG), larger than the cap, or not Base64.
[[nodiscard]] PictureOutcome<std::string> data_url_bytes(std::string_view url);

// The refusal of a body over the cap.
[[nodiscard]] std::string too_large_text();

}  // namespace tarvo::pictures
