#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "src/pictures/decoder/protocol.h"
#include "src/pictures/outcome.h"

namespace tarvo::pictures {

// A picture that someone else chose is read by the host, never by the page: one GET of an http(s)
// address, without cookies or credentials, bounded in bytes and in how long it may go without moving.
inline constexpr long kPictureConnectSeconds = 15;

// The longest picture address read. Servers commonly refuse a request line past 8 KiB; an address longer
// than this is no picture's, and would only cost every viewer a request that cannot be answered.
inline constexpr std::size_t kMaxPictureUrlBytes = 8 * 1024;

// The longest a server may have a picture put off with Retry-After: past a day, the session is long gone.
inline constexpr long kMaxRetryAfterSeconds = 24 * 60 * 60;

// An absolute http or https URL with a host and no user name or password, answered with the server it is
// read from, as connections are shared: scheme, host and port, lower case. The failure says why not.
[[nodiscard]] Expected<std::string> check_picture_url(std::string_view url);

// The server of an address check_picture_url takes; empty for one it refuses.
[[nodiscard]] std::string picture_origin(std::string_view url);

// What an answer's status means for the picture: nothing for a 2xx, else why it is not shown.
[[nodiscard]] std::optional<PictureFailure> status_failure(long status);

// A Retry-After value (delta seconds or an HTTP date) as seconds from `now`, within 0 and the largest the
// host honours; nothing for a value that is neither.
[[nodiscard]] std::optional<long> retry_after_seconds(std::string_view value, std::time_t now);

// Why a data URL will not be read, from its form and length alone, without taking its Base64 apart.
[[nodiscard]] std::optional<PictureFailure> data_url_refusal(std::string_view url);

// The bytes of a `data:<anything>;base64,<...>` URL, refused when it is written out as text (in practice
// an SVG), larger than the cap, or not Base64.
[[nodiscard]] PictureOutcome<std::string> data_url_bytes(std::string_view url);

// The refusal of a body over the cap.
[[nodiscard]] std::string too_large_text();

}  // namespace tarvo::pictures
