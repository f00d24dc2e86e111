#include "src/pictures/decoder/jpeg_markers.h"

#include <cstring>

namespace tarvo::pictures {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kTemporary = 0x01;

bool is_restart(unsigned char marker) { return marker >= 0xD0 && marker <= 0xD7; }

}  // namespace

JpegMarkers read_jpeg_markers(std::string_view b, int most_scans) {
  JpegMarkers found;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 2 || byte(0) != kMarker || byte(1) != kStartOfImage) return found;
  // The next 0xFF at or after `from`, or the end.
  const auto next_ff = [&](std::size_t from) {
    if (from >= b.size()) return b.size();
    const void* hit = std::memchr(b.data() + from, kMarker, b.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - b.data()) : b.size();
  };
  bool seen_exif = false;
  std::size_t at = 2;
  while (true) {
    // Stray bytes between segments are stepped over to the next marker, as libjpeg does (with a warning);
    // any number of 0xFF may fill the space before a marker.
    at = next_ff(at);
    std::size_t code = at + 1;
    while (code < b.size() && byte(code) == kMarker) ++code;
    if (code >= b.size()) break;
    const unsigned char marker = byte(code);
    const std::size_t start = code - 1;
    at = code + 1;
    if (marker == kEndOfImage) break;
    if (marker == 0x00 || marker == kTemporary || marker == kStartOfImage || is_restart(marker)) continue;
    if (at + 2 > b.size()) break;
    const std::size_t length = (std::size_t{byte(at)} << 8) | byte(at + 1);
    if (length < 2) break;  // libjpeg gives up on such a segment
    const std::size_t end = std::min(at + length, b.size());
    if (marker == kApp1 && b.substr(at + 2, end - (at + 2)).starts_with("Exif")) {
      if (seen_exif) found.later_exif.emplace_back(start, end - start);
      seen_exif = true;
    }
    at = end;
    if (marker != kStartOfScan) continue;
    if (++found.scans > most_scans) break;
    // The entropy-coded data runs to the first 0xFF that is neither a stuffed 0xFF 0x00 nor a restart
    // marker, which libjpeg steps over within a scan.
    while (true) {
      at = next_ff(at);
      std::size_t after = at + 1;
      while (after < b.size() && byte(after) == kMarker) ++after;
      if (after >= b.size() || (byte(after) != 0x00 && !is_restart(byte(after)))) break;
      at = after + 1;
    }
  }
  return found;
}

std::string without_segments(std::string_view bytes, const std::vector<std::pair<std::size_t, std::size_t>>& segments) {
  std::string kept;
  kept.reserve(bytes.size());
  std::size_t from = 0;
  for (const auto& [offset, length] : segments) {
    if (offset < from || offset > bytes.size()) continue;  // given in order, each once
    kept.append(bytes.substr(from, offset - from));
    from = std::min(bytes.size(), offset + length);
  }
  kept.append(bytes.substr(from));
  return kept;
}

}  // namespace tarvo::pictures
