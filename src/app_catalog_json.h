#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json.h"
#include "src/app_catalog.h"

namespace tarvo::app_catalog {

// The strict reader: a JSON array of entries in object or array form, nothing after it. A
// failure text ends with " at line L column C". Hand-written beside the JSON library because the page
// is answered these fixed texts ("EOF while parsing a list", "missing field `path`"), not the library's.
[[nodiscard]] Expected<std::vector<AppEntry>> parse_catalog(std::string_view text);

// Every key in field order, none as null.
[[nodiscard]] OrderedJson catalog_json(const std::vector<AppEntry>& entries);

}  // namespace tarvo::app_catalog
