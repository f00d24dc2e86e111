/*
 * Escapes text byte by byte, so a multi-byte character becomes several escapes: "é" in UTF-8 (C3
 * A9) gives "%C3%A9".
 */
#include "platform/voice/percent_encoding.h"

namespace tarvo::platform::voice {

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, so bytes from 0x80 up pick a kHex index of 0 to 15, not a negative one.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

}  // namespace tarvo::platform::voice
