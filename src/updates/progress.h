#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tarvo::updates {

// The announced size: an optional "+" and decimal digits, nothing else, within 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Share received, computed wholly in single precision and capped at 100; none without a
// (non-zero) total.
[[nodiscard]] std::optional<float> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// The shortest text that reads back as the same float, always with a fraction: "33.333336", "100.0".
[[nodiscard]] std::string format_percent(float percent);

// {"downloaded":..,"total":..,"percent":..} in that order.
[[nodiscard]] OrderedJson progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace tarvo::updates
