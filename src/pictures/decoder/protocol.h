#pragma once

// How the host and the picture decoder speak. The host starts the decoder once per picture with
//   tarvo-picture-decoder <box width> <box height> <memory bytes> <cpu seconds>
// and the picture's original bytes on its standard input, closed at their end. The decoder answers
// on its standard output with one line, then the copy's bytes for a copy:
//   "copy <type> <width> <height> <frames>\n" <bytes of the copy, to the end>
//   "refused <why, plain English>\n"
// Anything else (no line, a decoder that died or was killed) is the host's to name.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::pictures {

inline constexpr const char* kDecoderProgram = "tarvo-picture-decoder";
inline constexpr const char* kCopyWord = "copy";
inline constexpr const char* kRefusedWord = "refused";

// The most bytes of a picture read, whatever its source: a large photo fits, an endless answer is cut here.
inline constexpr std::uint64_t kMaxPictureBytes = 8ULL * 1024 * 1024;
// The largest box a copy is made for, each side in device pixels.
inline constexpr int kMaxBoxSide = 4096;

// The box a copy must cover, in device pixels.
struct Box {
  int width = 0;
  int height = 0;
};

struct Copy {
  std::string type;  // "image/png" or "image/webp"
  int width = 0;
  int height = 0;  // of one frame
  int frames = 1;
  std::string bytes;
};

}  // namespace tarvo::pictures
