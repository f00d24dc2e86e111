#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "src/pictures/decoder/protocol.h"

namespace tarvo::pictures {

// The most pixels the stored picture (or an animation's canvas) may have: 64 megapixels, well above any
// photo a phone takes. A JPEG or WebP that large shrinks as it loads; a PNG or GIF is read line by line.
inline constexpr std::uint64_t kMaxPicturePixels = 8192ULL * 8192;
// An animation keeps moving while frames x copy pixels stay within this: 16 MiB of frames at four bytes a
// pixel, whatever the file claims of its own frames, e.g. 96 x 96 at 2x for 113 frames, or a 28-pixel icon
// for 5000.
inline constexpr std::uint64_t kAnimationBudget = 4ULL * 1024 * 1024;
// Every frame is decoded on the animation's canvas before it shrinks: beyond this many frames x canvas
// pixels only the first frame is decoded.
inline constexpr std::uint64_t kAnimationDecodeBudget = 128ULL * 1024 * 1024;

// Sets libvips up for pictures from others, once, before the first decode: one thread, no cache, every
// loader blocked but PNG, JPEG, GIF and WebP from memory. False with the reason when it cannot start.
[[nodiscard]] Expected<void> start_decoding(const char* program);

// The copy of the picture cut to the box, upright, never enlarged (cut_size): an animation within the budgets
// as an animated WebP of the copy's size, anything else as a PNG of its first frame. The failure is the
// refusal, in plain English.
[[nodiscard]] Expected<Copy> decode_copy(std::string_view bytes, Box box);

// The size of the copy of a picture of `width` x `height` (upright) for the box: the part of the picture a
// display that covers the box shows, its middle, with the box's aspect. That is the box itself where the
// picture covers it, and otherwise the largest part of the picture of the box's aspect, at the picture's own
// scale: never enlarged, never larger than the box.
[[nodiscard]] Box cut_size(int width, int height, Box box);

}  // namespace tarvo::pictures
