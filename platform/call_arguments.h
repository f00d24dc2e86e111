#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json.h"

namespace tarvo::platform {

// How deep the page's arguments may nest. The JSON values they become are copied, written out
// and torn down by recursion, so a far deeper value would overflow the stack of whichever
// thread handles it; no command of the program takes anything near this deep.
inline constexpr std::size_t kMaxArgumentNesting = 128;

// Whether the JSON text `text` opens more than `limit` arrays or objects inside one another.
// Looks at brackets outside strings only, without building anything, so it is safe on any text.
[[nodiscard]] bool nests_deeper_than(std::string_view text, std::size_t limit);

// The arguments of one bridge call, read from the text the page sent: the JSON value, or the
// text the call is rejected with.
[[nodiscard]] Expected<Json> decode_arguments(std::string_view text);

}  // namespace tarvo::platform
