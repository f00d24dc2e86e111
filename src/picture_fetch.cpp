/*
 * Reads one picture over http or https and answers it as JSON with its bytes in Base64.
 * fetch_picture checks the address before any request is made, and the transport carries the same
 * check for redirects, so both follow one rule. A body over the cap becomes a normal answer marked
 * too_large, while other failures are returned as errors.
 */
#include "src/picture_fetch.h"

#include <sodium.h>

#include "src/updates/url.h"

namespace tarvo::pictures {

namespace {

std::string base64(const std::string& bytes) {
  // The length macro counts the NUL libsodium writes: three bytes need 5 characters here, 4 after
  // the pop.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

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

updates::Transport picture_transport() {
  updates::Transport transport;
  transport.protocols = "http,https";
  transport.idle_seconds = kPictureIdleSeconds;
  transport.deadline_seconds = kPictureTotalSeconds;
  transport.max_bytes = kMaxPictureBytes;
  transport.body_name = "the picture";
  transport.user_agent = "Tarvo";
  // A redirect could otherwise lead where the first address may not: credentials would be sent.
  transport.check_redirect = [](std::string_view url) -> Expected<void> {
    if (auto checked = check_picture_url(url); !checked)
      return failure("a redirect of the picture address was refused: " + checked.error());
    return {};
  };
  return transport;
}

host::Outcome fetch_picture(const std::string& url, const updates::Transport& transport) {
  if (auto checked = check_picture_url(url); !checked) return std::unexpected(checked.error());
  auto response = updates::http_get(url, "image/*", transport);
  if (!response) {
    // The cap is recognised by its text alone, so the comparison must use the same transport that
    // http_get was given.
    if (response.error() == updates::body_too_large_text(transport)) return OrderedJson{{"too_large", true}};
    return std::unexpected(response.error());
  }
  // Without this, the body of a 404 page would be encoded as a picture.
  if (response->status < 200 || response->status > 299)
    return failure("the picture address answered " + std::to_string(response->status));
  return OrderedJson{{"bytes", base64(response->body)}};
}

}  // namespace tarvo::pictures
