#include "src/pictures/addresses.h"

#include <sodium.h>

#include <cctype>

#include "src/updates/url.h"

namespace tarvo::pictures {

Expected<void> check_picture_url(std::string_view text) {
  if (!text.starts_with("http://") && !text.starts_with("https://"))
    return failure("a picture is read only from an http or https address");
  const auto parts = updates::url_parts(text);
  if (!parts) return failure(parts.error());
  // Credentials in the address would be sent; nobody's credentials go with a picture.
  if (parts->user || parts->password) return failure("a picture address must not carry a user name or password");
  if (!parts->host || parts->host->empty()) return failure("the picture address names no host");
  return {};
}

std::optional<PictureFailure> status_failure(long status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  const std::string text = "the picture address answered " + std::to_string(status);
  // A server that is down, overloaded or asks for patience may answer later; anything else it means.
  const bool passes = status == 408 || status == 429 || (status >= 500 && status <= 599);
  return PictureFailure{passes, text};
}

std::string too_large_text() {
  return "the picture is larger than the limit of " + std::to_string(kMaxPictureBytes) + " bytes";
}

PictureOutcome<std::string> data_url_bytes(std::string_view url) {
  const auto comma = url.find(',');
  if (!url.starts_with("data:") || comma == std::string_view::npos)
    return refused("a picture is read only from an http or https address or a data URL");
  std::string_view head = url.substr(0, comma);
  const auto is_base64 = [](std::string_view tail) {
    if (tail.size() < 7) return false;
    tail = tail.substr(tail.size() - 7);
    for (std::size_t i = 0; i < 7; ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i]))) != ";base64"[i]) return false;
    return true;
  };
  // A data URL written out as text is in practice an SVG, which is never shown.
  if (!is_base64(head)) return refused("a picture in a data URL must be Base64");
  const std::string_view text = url.substr(comma + 1);
  if (text.size() / 4 * 3 > kMaxPictureBytes + 2) return refused(too_large_text());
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
