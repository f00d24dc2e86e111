#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvo::config {

// Decodes one complete Brotli stream; none when the stream is damaged, truncated or followed
// by extra bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace tarvo::config
