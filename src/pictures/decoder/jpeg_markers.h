#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::pictures {

// What a JPEG's markers say of its cost before any of it is decoded: libjpeg spends a pass over the whole
// picture on every scan, and libvips parses every Exif block it meets, so a small file of thousands of scans
// or of a hundred Exif blocks costs seconds.
struct JpegMarkers {
  // The start-of-scan segments up to the end of the picture (or of the bytes, for a file cut short).
  int scans = 0;
  // The APP1 Exif segments after the first, each as offset and length in the bytes, its marker included.
  std::vector<std::pair<std::size_t, std::size_t>> later_exif;
};

// Walks the segments of a JPEG from its start, stepping over each one by its length and over the entropy-
// coded data after each scan (where a 0xFF is followed by 0x00 or is a restart marker), without decoding.
// Stops counting scans past `most_scans`: the caller refuses such a picture whatever the rest holds.
[[nodiscard]] JpegMarkers read_jpeg_markers(std::string_view bytes, int most_scans);

// The bytes without the given segments (as read_jpeg_markers gives them).
[[nodiscard]] std::string without_segments(std::string_view bytes,
                                           const std::vector<std::pair<std::size_t, std::size_t>>& segments);

}  // namespace tarvo::pictures
