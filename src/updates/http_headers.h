#pragma once

#include <optional>
#include <string_view>

namespace tarvo::updates {

// The value of a header line that names `name` (given in lower case), the name matched in any case and the
// value without the blanks around it or the line's end; nothing for a line that names another header.
[[nodiscard]] std::optional<std::string_view> header_value(std::string_view line, std::string_view name);

}  // namespace tarvo::updates
