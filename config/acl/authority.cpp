/*
 * Sorts a calling page's address into local or remote by an exact, case-sensitive prefix match.
 */
#include "config/acl/authority.h"

namespace tarvo::acl {

CallOrigin CallOrigin::classify(std::string_view page_url) {
  constexpr std::string_view local = "tarvo://localhost";
  CallOrigin origin;
  origin.url = std::string(page_url);
  if (page_url.substr(0, local.size()) == local &&
      (page_url.size() == local.size() || page_url[local.size()] == '/' || page_url[local.size()] == '?' ||
       page_url[local.size()] == '#'))
    origin.kind = Kind::local;
  return origin;
}

}  // namespace tarvo::acl
