#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace tarvo::updates {

// What an absolute URL names, as the HTTP client reads it: parts it does not carry are empty.
struct UrlParts {
  std::string scheme;  // lower case
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::string port;  // the scheme's own where the URL names none
};
[[nodiscard]] Expected<UrlParts> url_parts(std::string_view text);

// An absolute URL as the HTTP client would take it; the answer is its scheme, lower case.
[[nodiscard]] Expected<std::string> check_url(std::string_view text);

// The absolute URL a redirect's Location names, resolved against the URL that gave the redirect as
// the HTTP client resolves it before following.
[[nodiscard]] Expected<std::string> resolve_redirect(std::string_view base, std::string_view location);

}  // namespace tarvo::updates
