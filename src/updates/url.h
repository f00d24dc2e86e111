#pragma once

#include <string>
#include <string_view>

#include "src/updates/result.h"

namespace tarvo::updates {

// An absolute URL as the HTTP client would take it; the answer is its scheme, lower case.
[[nodiscard]] Result<std::string> check_url(std::string_view text);

}  // namespace tarvo::updates
