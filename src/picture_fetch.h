#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "src/command_outcome.h"
#include "src/updates/http_client.h"

namespace tarvo::pictures {

// The page shows a picture that someone else chose only from bytes it has checked. Where the
// page may not read them itself (another origin that sends no CORS header), the host reads them
// for it: one GET of an http(s) address, without cookies or credentials, bounded in bytes and
// time, whose body the page then checks as it checks its own.
inline constexpr std::uint64_t kMaxPictureBytes = 8ULL * 1024 * 1024;
inline constexpr long kPictureIdleSeconds = 15;
inline constexpr long kPictureTotalSeconds = 30;

// An absolute http or https URL with a host and no user name or password; the failure says why not.
[[nodiscard]] Expected<void> check_picture_url(std::string_view url);

// The transport every picture read uses: http and https only, the caps above, and every redirect's
// target checked as the first address is.
[[nodiscard]] updates::Transport picture_transport();

// {"bytes": Base64 of the body} for a 2xx answer, {"too_large": true} for a body over the
// transport's cap; a failure text for an address refused, an error status, or no answer.
[[nodiscard]] host::Outcome fetch_picture(const std::string& url, const updates::Transport& transport);

}  // namespace tarvo::pictures
