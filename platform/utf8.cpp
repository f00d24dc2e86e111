/*
 * Checks text for strict UTF-8 and repairs text that is not. Both public functions walk the bytes
 * with sequence_length, stepping over a whole valid sequence at a time; at a 0 the check stops,
 * while the repair writes U+FFFD and moves on by one byte.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace tarvo::platform {

namespace {

// The length of the valid sequence that starts at `i`, or 0 when none does.
std::size_t sequence_length(const std::uint8_t* p, std::size_t n, std::size_t i) {
  const std::uint8_t b = p[i];
  if (b < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end when the text is cut
  // inside a sequence.
  if (i + len > n) return 0;
  if (p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(p, bytes.size(), i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(p, bytes.size(), i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // One byte only, so the next one is tried as a start: E2 82 41 gives two U+FFFD and then
      // "A".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace tarvo::platform
