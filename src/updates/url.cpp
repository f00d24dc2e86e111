/*
 * Reads and resolves URLs with libcurl's own parser, so that they mean here what they mean to
 * libcurl. url_parts and resolve_redirect each create a handle, fill it through set_url and read
 * it through get_part; check_url goes through url_parts. The handle frees itself on every return.
 */
#include "src/updates/url.h"

#include <memory>
#include <optional>
#include <utility>

#include <curl/curl.h>

namespace tarvo::updates {

namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The URL parsed from `text` with libcurl's `flags`, onto what `url` held (a relative reference
// resolves against it).
Expected<void> set_url(CURLU* url, std::string_view text, unsigned int flags) {
  // A C string ends at its first NUL, so the parser would see a shorter URL than the one given.
  if (text.find('\0') != std::string_view::npos) return failure("the URL contains a NUL byte");
  const std::string owned(text);
  if (CURLUcode code = curl_url_set(url, CURLUPART_URL, owned.c_str(), flags)) return failure(curl_url_strerror(code));
  return {};
}

Expected<std::string> get_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (CURLUcode code = curl_url_get(url, part, &text, flags)) return failure(curl_url_strerror(code));
  // libcurl allocated the text, so it is copied and given back with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

// The part, or nothing when the URL has none.
std::optional<std::string> optional_part(CURLU* url, CURLUPart part) {
  // Any failure counts as absent here, not only a missing part.
  auto text = get_part(url, part);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

}  // namespace

Expected<UrlParts> url_parts(std::string_view text) {
  Url url(curl_url(), curl_url_cleanup);
  if (!url) return failure("out of memory");
  // With no flags and nothing in the handle yet, a text without a scheme is refused.
  if (auto parsed = set_url(url.get(), text, 0); !parsed) return std::unexpected(parsed.error());
  auto scheme = get_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::unexpected(scheme.error());
  // CURLU_DEFAULT_PORT fills in 443 for an https URL that names no port.
  return UrlParts{.scheme = std::move(*scheme),
                  .user = optional_part(url.get(), CURLUPART_USER),
                  .password = optional_part(url.get(), CURLUPART_PASSWORD),
                  .host = optional_part(url.get(), CURLUPART_HOST),
                  .port = get_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
}

Expected<std::string> check_url(std::string_view text) {
  auto parts = url_parts(text);
  if (!parts) return std::unexpected(parts.error());
  return std::move(parts->scheme);
}

Expected<std::string> resolve_redirect(std::string_view base, std::string_view location) {
  Url url(curl_url(), curl_url_cleanup);
  if (!url) return failure("out of memory");
  // The base must go in first: /x/latest.json with the Location pkg.zip then gives /x/pkg.zip,
  // while an absolute Location replaces the base.
  if (auto parsed = set_url(url.get(), base, 0); !parsed) return std::unexpected(parsed.error());
  // The flags the client itself follows a redirect with.
  if (auto parsed = set_url(url.get(), location, CURLU_URLENCODE | CURLU_ALLOW_SPACE); !parsed)
    return std::unexpected(parsed.error());
  return get_part(url.get(), CURLUPART_URL);
}

}  // namespace tarvo::updates
