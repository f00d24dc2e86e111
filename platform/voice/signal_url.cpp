#include "platform/voice/signal_url.h"

#include <algorithm>
#include <utility>

#include "platform/voice/percent_encoding.h"

namespace tarvo::platform::voice {

namespace {

// Control characters would reach the socket library's address parser, which stops at a NUL: the
// address checked would not be the address opened.
bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<std::string> signal_url(std::string_view server_url, std::string_view token,
                                      std::string_view join_request) {
  std::string base;
  for (const auto& [from, to] : {std::pair{"wss://", "wss://"}, std::pair{"ws://", "ws://"},
                                 std::pair{"https://", "wss://"}, std::pair{"http://", "ws://"}}) {
    const std::string_view prefix = from;
    if (server_url.size() > prefix.size() && server_url.substr(0, prefix.size()) == prefix) {
      base = std::string(to) + std::string(server_url.substr(prefix.size()));
      break;
    }
  }
  if (base.empty() || base.find_first_of("?# ") != std::string::npos || has_control_character(base))
    return std::nullopt;
  while (base.ends_with('/')) base.pop_back();
  return base + "/rtc/v1?access_token=" + percent_encoded(token) + "&join_request=" + percent_encoded(join_request);
}

}  // namespace tarvo::platform::voice
