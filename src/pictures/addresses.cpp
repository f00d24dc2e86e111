#include "src/pictures/addresses.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "src/updates/url.h"

namespace tarvo::pictures {

Expected<std::string> check_picture_url(std::string_view text) {
  if (!text.starts_with("http://") && !text.starts_with("https://"))
    return failure("a picture is read only from an http or https address");
  if (text.size() > kMaxPictureUrlBytes)
    return failure("a picture address is longer than " + std::to_string(kMaxPictureUrlBytes) + " bytes");
  // The client skips extra slashes and would read `http:///x` from a host named "x": an address whose
  // authority is empty names no host, whatever follows it.
  const std::string_view rest = text.substr(text.find("//") + 2);
  if (rest.empty() || rest.find_first_of("/?#\\") == 0) return failure("the picture address names no host");
  const auto parts = updates::url_parts(text);
  if (!parts) return failure(parts.error());
  // Credentials in the address would be sent; nobody's credentials go with a picture.
  if (parts->user || parts->password) return failure("a picture address must not carry a user name or password");
  if (!parts->host || parts->host->empty()) return failure("the picture address names no host");
  std::string origin = parts->scheme + "://" + *parts->host + ":" + parts->port;
  std::ranges::transform(origin, origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

std::string picture_origin(std::string_view text) { return check_picture_url(text).value_or(""); }

std::optional<long> retry_after_seconds(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, [](unsigned char c) { return std::isdigit(c); })) {
    // Counted digit by digit, so a number of any length stops at the largest honoured rather than overflowing.
    long seconds = 0;
    for (const char digit : value) {
      seconds = seconds * 10 + (digit - '0');
      if (seconds >= kMaxRetryAfterSeconds) return kMaxRetryAfterSeconds;
    }
    return seconds;
  }
  const std::string owned(value);
  const std::time_t date = curl_getdate(owned.c_str(), nullptr);
  if (date == -1) return std::nullopt;
  // A date already past asks for no pause; a clock that disagrees with the server's cannot ask for more
  // than the largest.
  if (date <= now) return 0;
  return static_cast<long>(std::min<std::time_t>(date - now, kMaxRetryAfterSeconds));
}

std::optional<PictureFailure> status_failure(long status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  const std::string text = "the picture address answered " + std::to_string(status);
  // A server that is down, overloaded or asks for patience may answer later; anything else it means.
  const bool passes = status == 408 || status == 429 || (status >= 500 && status <= 599);
  return PictureFailure{passes, text, std::nullopt};
}

std::string too_large_text() {
  return "the picture is larger than the limit of " + std::to_string(kMaxPictureBytes) + " bytes";
}

std::optional<PictureFailure> data_url_refusal(std::string_view url) {
  const auto comma = url.find(',');
  if (!url.starts_with("data:") || comma == std::string_view::npos)
    return PictureFailure{false, "a picture is read only from an http or https address or a data URL", std::nullopt};
  std::string_view head = url.substr(0, comma);
  const auto is_base64 = [](std::string_view tail) {
    if (tail.size() < 7) return false;
    tail = tail.substr(tail.size() - 7);
    for (std::size_t i = 0; i < 7; ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i]))) != ";base64"[i]) return false;
    return true;
  };
  // A data URL written out as text is in practice an SVG, which is never shown.
  if (!is_base64(head)) return PictureFailure{false, "a picture in a data URL must be Base64", std::nullopt};
  if (url.substr(comma + 1).size() / 4 * 3 > kMaxPictureBytes + 2)
    return PictureFailure{false, too_large_text(), std::nullopt};
  return std::nullopt;
}

PictureOutcome<std::string> data_url_bytes(std::string_view url) {
  if (auto refusal = data_url_refusal(url)) return std::unexpected(std::move(*refusal));
  const std::string_view text = url.substr(url.find(',') + 1);
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Some writers leave the padding out.
  const auto decode = [&](int variant) {
    return sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                             " \t\r\n", &length, nullptr, variant) == 0;
  };
  if (!decode(sodium_base64_VARIANT_ORIGINAL) && !decode(sodium_base64_VARIANT_ORIGINAL_NO_PADDING))
    return refused("the data URL's Base64 is broken");
  bytes.resize(length);
  if (bytes.size() > kMaxPictureBytes) return refused(too_large_text());
  return bytes;
}

}  // namespace tarvo::pictures
