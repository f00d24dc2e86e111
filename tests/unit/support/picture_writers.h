#pragma once

// Pictures for the decoder's tests, written by the library the decoder reads them with, and by hand where a
// picture is one no library writes on purpose (a GIF whose frames are far larger than its screen).

#include <array>
#include <cstdint>
#include <string>

namespace tarvo::testing {

using Rgba = std::array<int, 4>;

inline constexpr Rgba kRed = {255, 0, 0, 255};
inline constexpr Rgba kBlue = {0, 0, 255, 255};

// A picture stored `width` x `height`, its left half red and its right half blue, in the format of the
// suffix (".png", ".jpg", ".webp"); a JPEG carries the EXIF orientation given.
[[nodiscard]] std::string halves(int width, int height, const char* suffix, int orientation = 1);

// An animation of `frames` frames of one colour each, as ".gif" or ".webp"; with `clear_first` its first frame
// is wholly transparent, as a fade-in starts.
[[nodiscard]] std::string animation(int width, int height, int frames, const char* suffix, bool clear_first = false);

// A GIF of a `screen` x `screen` screen whose frames are each `frame` x `frame` pixels, red and blue in turn,
// placed at its corner: a browser clips all but the screen's part away, yet the frames' data describe every
// pixel.
[[nodiscard]] std::string gif_with_large_frames(int screen, int frame, int frames);

// A PNG of one colour stored interlaced, which a decoder must hold whole before it can shrink it.
[[nodiscard]] std::string interlaced_png(int width, int height);

// What a decoded copy is: its size, how many frames, and the colour at a point of the first.
struct Looked {
  int width = 0;
  int height = 0;  // of one frame
  int frames = 0;
  Rgba at(double x, double y) const;  // x and y as fractions of the width and height
  std::string bytes;
};
[[nodiscard]] Looked look_at(const std::string& copy);

}  // namespace tarvo::testing
