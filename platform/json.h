#pragma once

#include <nlohmann/json.hpp>

namespace tarvo {
using Json = nlohmann::json;
// Records whose field order is part of what the page or a file sees.
using OrderedJson = nlohmann::ordered_json;
}  // namespace tarvo
