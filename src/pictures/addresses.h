#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "src/pictures/decoder/protocol.h"
#include "src/pictures/outcome.h"

namespace tarvo::pictures {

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
