#pragma once

#include <memory>

#include "platform/access/authority.h"
#include "platform/access/grant.h"

namespace tarvo::acl {

// The program's grant, written out as its finished tables.
[[nodiscard]] PermissionGrant compiled_grant();

// The program's whole access policy: the manifests of every facility and the compiled grant.
[[nodiscard]] std::shared_ptr<const AccessAuthority> build_access_authority();

}  // namespace tarvo::acl
