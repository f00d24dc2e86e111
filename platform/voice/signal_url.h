#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform::voice {

// The signalling address for a server URL ("ws", "wss", "http" or "https"), or none when the
// URL is no such address.
[[nodiscard]] std::optional<std::string> signal_url(std::string_view server_url, std::string_view token,
                                                    std::string_view join_request);

}  // namespace tarvo::platform::voice
