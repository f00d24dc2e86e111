#pragma once

#include <string>
#include <string_view>

namespace tarvo::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` with every byte that does not start a strictly valid sequence replaced by U+FFFD,
// for text from elsewhere (a database, a file) that must reach the page as UTF-8.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace tarvo::platform
