#include "config/acl/call_origin.h"

#include <algorithm>
#include <cctype>

namespace tarvo::acl {
namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Scheme and host of an absolute hierarchical URL ("scheme://[user@]host[:port]/..."); the
// host is empty when the URL has no authority or a malformed port, so such pages never
// count as local.
struct SchemeAndHost {
  std::string_view scheme;
  std::string_view host;
};

SchemeAndHost split_authority(std::string_view url) {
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

}  // namespace

CallOrigin CallOrigin::classify(std::string_view page_url) {
  // Scheme and host name are case-insensitive in URLs, and every tarvo: address is answered
  // by the host's own asset handler, so "tarvo://LOCALHOST/" is the same local page. Any
  // other scheme, including http(s) on localhost, is somebody else's server.
  const auto [scheme, host] = split_authority(page_url);
  if (equals_ascii_nocase(scheme, "tarvo") && equals_ascii_nocase(host, "localhost")) return local();
  return remote(std::string(page_url));
}

}  // namespace tarvo::acl
