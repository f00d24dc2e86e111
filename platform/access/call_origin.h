#pragma once

#include <string>
#include <string_view>

namespace tarvo::acl {

// The kind of page a call comes from.
struct CallOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  std::string url;  // the calling page's address (kept for remote pages)

  // Only the host's own scheme and host ("tarvo://localhost") are local.
  static CallOrigin classify(std::string_view page_url);

  static CallOrigin local() { return {Kind::local, {}}; }
  static CallOrigin remote(std::string url) { return {Kind::remote, std::move(url)}; }
};

}  // namespace tarvo::acl
