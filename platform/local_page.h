#pragma once

// Whether an address is one of the host's own pages. The web-process extension asks it before
// it installs the bridge, and the access check asks it for every call, so both sides draw the
// line in the same place. Header-only: the extension is a module of its own and links nothing
// of the host.

#include <algorithm>
#include <string_view>

namespace tarvo::platform {

namespace local_page_detail {

inline bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Scheme and host of an absolute hierarchical URL ("scheme://[user@]host[:port]/..."); the
// host is empty when the URL has no authority or a malformed port, so such pages never
// count as local.
struct SchemeAndHost {
  std::string_view scheme;
  std::string_view host;
};

inline SchemeAndHost split_authority(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
  const std::string_view scheme = url.substr(0, colon);
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (const auto port = authority.find(':'); port != std::string_view::npos) {
    const std::string_view digits = authority.substr(port + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    authority = authority.substr(0, port);
  }
  return {scheme, authority};
}

}  // namespace local_page_detail

// Scheme and host name are case-insensitive in URLs, and every tarvo: address is answered by
// the host's own asset handler, so "tarvo://LOCALHOST/" is the same local page. Any other
// scheme, including http(s) on localhost, is somebody else's server.
[[nodiscard]] inline bool is_local_page(std::string_view url) {
  const auto [scheme, host] = local_page_detail::split_authority(url);
  return local_page_detail::equals_ascii_nocase(scheme, "tarvo") &&
         local_page_detail::equals_ascii_nocase(host, "localhost");
}

}  // namespace tarvo::platform
