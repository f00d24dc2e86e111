#pragma once

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace tarvo::updates {

// An absolute URL as the HTTP client would take it; the answer is its scheme, lower case.
[[nodiscard]] Expected<std::string> check_url(std::string_view text);

}  // namespace tarvo::updates
