/*
 * Reads a picture's size from the first bytes of its PNG or WebP header, without decoding it.
 * check_copy picks the reader by the announced type, then compares the size found with the
 * announced one and with the box. The byte helpers do no bounds checks, so each reader tests the
 * length before it indexes.
 */
#include "src/pictures/copy_check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::pictures {

namespace {

std::uint32_t byte(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t big_endian32(std::string_view b, std::size_t at) {
  return byte(b, at) << 24 | byte(b, at + 1) << 16 | byte(b, at + 2) << 8 | byte(b, at + 3);
}
std::uint32_t little_endian(std::string_view b, std::size_t at, int count) {
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so the bytes 1F 03 00 give 0x31F, or 799.
  for (int i = count - 1; i >= 0; --i) value = value << 8 | byte(b, at + static_cast<std::size_t>(i));
  return value;
}

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The signature, then the first chunk, which must be IHDR.
std::optional<Size> png_size(std::string_view b) {
  // 33 bytes are the signature (8) and a whole IHDR chunk: length 4, type 4, data 13 and CRC 4.
  // Width and height open the data, at 16 and 20.
  if (b.size() < 33 || !b.starts_with("\x89PNG\r\n\x1a\n") || b.substr(12, 4) != "IHDR") return std::nullopt;
  return Size{big_endian32(b, 16), big_endian32(b, 20)};
}

// RIFF....WEBP and its first chunk: the extended header's canvas (an animation's frame size), or the size
// of the one lossy or lossless image.
std::optional<Size> webp_size(std::string_view b) {
  // The furthest read below ends at byte 29, so 30 bytes cover all three chunk kinds.
  if (b.size() < 30 || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP") return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  // The canvas sides are stored less one in 24 bits each: a stored 799 means 800.
  if (chunk == "VP8X") return Size{little_endian(b, 24, 3) + 1, little_endian(b, 27, 3) + 1};
  if (chunk == "VP8L") {
    if (byte(b, 20) != 0x2f) return std::nullopt;
    // After the signature byte, the low 14 bits hold the width less one and the next 14 the height
    // less one.
    const std::uint32_t bits = little_endian(b, 21, 4);
    return Size{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8 ") {
    if (b.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    // The top two bits of each field are a scaling hint, so the mask keeps only the 14 bits of
    // size. These are stored as they are, with nothing to add.
    return Size{little_endian(b, 26, 2) & 0x3fff, little_endian(b, 28, 2) & 0x3fff};
  }
  return std::nullopt;
}

}  // namespace

Expected<void> check_copy(const Copy& copy, Box box) {
  std::optional<Size> size;
  if (copy.type == "image/png")
    size = png_size(copy.bytes);
  else if (copy.type == "image/webp")
    size = webp_size(copy.bytes);
  else
    return failure("the picture's decoder gave a copy of a type the host does not pass on");
  if (!size) return failure("the picture's decoder gave a copy that is not the " + copy.type + " it announced");
  if (size->width != static_cast<std::uint32_t>(copy.width) || size->height != static_cast<std::uint32_t>(copy.height))
    return failure("the picture's decoder announced a copy of " + std::to_string(copy.width) + " x " +
                   std::to_string(copy.height) + " and gave one of " + std::to_string(size->width) + " x " +
                   std::to_string(size->height));
  if (copy.width > box.width || copy.height > box.height)
    return failure("the picture's decoder gave a copy of " + std::to_string(copy.width) + " x " +
                   std::to_string(copy.height) + ", larger than its box of " + std::to_string(box.width) + " x " +
                   std::to_string(box.height));
  return {};
}

}  // namespace tarvo::pictures
