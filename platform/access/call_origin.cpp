/*
 * Sorts a calling page into local or remote, keeping the address only for remote.
 */
#include "platform/access/call_origin.h"

#include "platform/local_page.h"

namespace tarvo::acl {

CallOrigin CallOrigin::classify(std::string_view page_url) {
  if (platform::is_local_page(page_url)) return local();
  return remote(std::string(page_url));
}

}  // namespace tarvo::acl
