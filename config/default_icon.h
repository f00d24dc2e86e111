#pragma once

#include <array>
#include <cstdint>

namespace tarvo::config {

inline constexpr int kDefaultIconSize = 32;

// The window's icon: RGBA rows top to bottom, the same picture as icons/32x32.png.
extern const std::array<std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> kDefaultIconRgba;

}  // namespace tarvo::config
