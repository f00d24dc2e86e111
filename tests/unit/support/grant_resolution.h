#pragma once

// Deriving a grant from permission identifiers of the catalogue, the way the access layer turns
// a capability file into its resolved tables.

#include <stdexcept>
#include <string>
#include <vector>

#include "config/permissions/program_grant.h"
#include "platform/access/permission_records.h"
#include "platform/access/grant.h"

namespace tarvo::acl {

// A permission or set named by its manifest's facility key and its identifier ("default"
// names the default set).
struct GrantedIdentifier {
  std::string facility_key;
  std::string identifier;
};

// Who the resolved entries admit.
struct GrantTarget {
  CommandOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
};

// An identifier that names nothing in the catalogue, or sets that name each other in a circle.
class GrantResolutionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every identifier adds its entries; nothing is merged, so an identifier granted twice gives
// its commands two entries each. Throws GrantResolutionError.
[[nodiscard]] PermissionGrant resolve_grant(const PermissionManifests& catalogue,
                                            const std::vector<GrantedIdentifier>& identifiers,
                                            const GrantTarget& target);

// The program's grant as the permission identifiers it is made from; resolving them for
// program_grant_target() gives exactly compiled_grant().
[[nodiscard]] std::vector<GrantedIdentifier> program_grant_identifiers();
// The window "main" on the host's own pages.
[[nodiscard]] GrantTarget program_grant_target();

}  // namespace tarvo::acl
