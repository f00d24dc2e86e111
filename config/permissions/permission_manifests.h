#pragma once

#include <string>
#include <string_view>

#include "platform/access/permission_records.h"

namespace tarvo::acl {

// The permission manifests of every facility the host knows, built from the compiled rows.
[[nodiscard]] PermissionManifests build_permission_manifests();

// "core:window" -> "window", "fs" -> "fs": the word a page uses in "plugin:<word>|<command>".
[[nodiscard]] std::string facility_word(std::string_view facility_key);

}  // namespace tarvo::acl
