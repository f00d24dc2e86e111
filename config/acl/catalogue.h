#pragma once

#include <string>
#include <string_view>

#include "config/acl/catalogue_records.h"

namespace tarvo::acl {

// The permission catalogue of every facility the host knows, built from the compiled tables.
[[nodiscard]] PermissionCatalogue build_catalogue();

// "core:window" -> "window", "fs" -> "fs": the word a page uses in "plugin:<word>|<command>".
[[nodiscard]] std::string facility_word(std::string_view facility_key);

}  // namespace tarvo::acl
