#pragma once

#include <string>
#include <string_view>

namespace tarvo::platform::voice {

// Every byte but the unreserved ones (letters, digits, "-", "_", ".", "~") as %XX: safe inside a
// query value and inside the user part of an address.
[[nodiscard]] std::string percent_encoded(std::string_view text);

}  // namespace tarvo::platform::voice
