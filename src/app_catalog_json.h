#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "src/app_catalog.h"

namespace tarvo::app_catalog {

struct ParsedCatalog {
  std::vector<AppEntry> entries;
  std::string error;  // empty on success; otherwise ends with " at line L column C"
  [[nodiscard]] bool ok() const { return error.empty(); }
};

// The strict reader: a JSON array of entries in object or array form, nothing after it.
[[nodiscard]] ParsedCatalog parse_catalog(std::string_view text);

// Every key in field order, none as null.
[[nodiscard]] OrderedJson catalog_json(const std::vector<AppEntry>& entries);

}  // namespace tarvo::app_catalog
