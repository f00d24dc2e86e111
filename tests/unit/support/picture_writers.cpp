/*
 * Makes small test pictures and looks at finished ones. Most pictures are blocks of one colour,
 * joined by libvips and encoded by saved(); one GIF is written byte by byte, its pixels packed by
 * LzwWriter. look_at() measures a picture and keeps its bytes, and Looked::at() decodes those
 * bytes again for each point asked. Functions that use libvips call start() before anything else.
 */
#include "support/picture_writers.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "support/vips_image.h"

namespace tarvo::testing {

namespace {

void start() {
  // The static runs the start once, even with several threads; if it throws, the next call tries
  // again.
  static const bool started = [] {
    if (VIPS_INIT("tarvo_unit_tests")) throw std::runtime_error("libvips did not start");
    return true;
  }();
  (void)started;
}

// A block of one colour, with alpha when `bands` is 4.
Image block(int width, int height, const Rgba& colour, int bands) {
  Image zero = made([&](VipsImage** out) { return vips_black(out, width, height, "bands", bands, nullptr); });
  // Four values are always given, but only the first `bands` are used, so alpha is dropped for
  // three bands.
  double add[4] = {double(colour[0]), double(colour[1]), double(colour[2]), double(colour[3])};
  double one[4] = {1, 1, 1, 1};
  Image filled = made([&](VipsImage** out) { return vips_linear(zero.get(), out, one, add, bands, nullptr); });
  Image bytes = made([&](VipsImage** out) { return vips_cast_uchar(filled.get(), out, nullptr); });
  return made([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

std::string saved(VipsImage* image, const char* suffix, int orientation = 1) {
  void* buffer = nullptr;
  std::size_t length = 0;
  int failed = 0;
  if (std::strcmp(suffix, ".jpg") == 0) {
    // Changes the image passed in. For other suffixes the orientation is ignored.
    vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    failed = vips_jpegsave_buffer(image, &buffer, &length, "Q", 95, nullptr);
  } else {
    failed = vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr);
  }
  if (failed) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

// GIF's variable-width LZW, as its decoders read it: codes grow a bit each time the table reaches a power of
// two, and the table starts anew at 4096 entries.
class LzwWriter {
 public:
  explicit LzwWriter(int min_size) : min_(min_size) { reset_table(); }
  void pixel(int index) {
    // A negative prefix means no pixel has come yet: the stream opens with a clear code, and the
    // pixel is held back as the start of the first run.
    if (prefix_ < 0) {
      put(clear_code());
      prefix_ = index;
      return;
    }
    // The run's code sits above the eight bits of the pixel, so each pair has its own key: code 6
    // and pixel 1 give 1537. Pixel indices have to stay below 256.
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix_) << 8) | static_cast<std::uint32_t>(index);
    if (auto found = table_.find(key); found != table_.end()) {
      prefix_ = found->second;
      return;
    }
    // The run so far goes out at the current width, before the new entry can widen the codes.
    put(prefix_);
    if (next_ < 4096) {
      table_[key] = next_++;
      // The reader's table is one entry behind, so the width grows only when the count passes the
      // power of two: from 3 to 4 bits when next_ becomes 9, not 8.
      if (next_ > (1 << width_) && width_ < 12) ++width_;
    } else {
      // The clear code still goes out at 12 bits; the reset that narrows the width has to come
      // after it.
      put(clear_code());
      reset_table();
    }
    prefix_ = index;
  }
  // The data sub-blocks, ended.
  std::string finish() {
    if (prefix_ >= 0) put(prefix_);
    // The reader adds an entry for that last code too, and may widen before the end code.
    if (next_ >= (1 << width_) && width_ < 12) ++width_;
    put(clear_code() + 1);
    if (bits_ > 0) bytes_.push_back(static_cast<char>(accumulator_ & 0xff));
    std::string out(1, static_cast<char>(min_));
    // Each sub-block starts with its length, 255 at most: 600 bytes are split into 255, 255 and
    // 90. A length of zero ends the data.
    for (std::size_t at = 0; at < bytes_.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(bytes_, at, n);
    }
    out.push_back('\0');
    return out;
  }

 private:
  int clear_code() const { return 1 << min_; }
  void reset_table() {
    table_.clear();
    // The two codes after the colours are the clear and end codes. With a minimum size of 2 these
    // are 4 and 5, and the first free code is 6.
    next_ = clear_code() + 2;
    width_ = min_ + 1;
  }
  void put(int code) {
    // GIF packs codes from the low bit up, so a new code goes above the bits still waiting. At
    // most 7 wait, so 19 bits are ever held.
    accumulator_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<char>(accumulator_ & 0xff));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
  }

  int min_;
  int width_ = 0;
  int next_ = 0;
  int prefix_ = -1;
  std::unordered_map<std::uint32_t, int> table_;
  std::string bytes_;
  std::uint64_t accumulator_ = 0;
  int bits_ = 0;
};

// GIF stores the low byte first: 300 becomes 0x2c 0x01.
void put16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

}  // namespace

std::string halves(int width, int height, const char* suffix, int orientation) {
  start();
  Image left = block(width / 2, height, kRed, 3);
  // The right block takes the odd column: a width of 5 gives 2 and 3.
  Image right = block(width - width / 2, height, kBlue, 3);
  Image whole = made(
      [&](VipsImage** out) { return vips_join(left.get(), right.get(), out, VIPS_DIRECTION_HORIZONTAL, nullptr); });
  return saved(whole.get(), suffix, orientation);
}

std::string animation(int width, int height, int frames, const char* suffix, bool clear_first) {
  start();
  const Rgba colours[] = {kRed, kBlue, {0, 160, 0, 255}};
  std::vector<Image> held;
  std::vector<VipsImage*> pages;
  for (int i = 0; i < frames; ++i) {
    Rgba colour = colours[i % 3];
    if (clear_first && i == 0) colour = {0, 0, 0, 0};
    // Every frame gets alpha once the first is to be clear, so that all frames have the same
    // number of bands.
    held.push_back(block(width, height, colour, clear_first ? 4 : 3));
    pages.push_back(held.back().get());
  }
  Image strip = made([&](VipsImage** out) {
    return vips_arrayjoin(pages.data(), out, static_cast<int>(pages.size()), "across", 1, nullptr);
  });
  // The metadata goes on a copy, because libvips may share the result of an operation through its
  // cache.
  Image animated = made([&](VipsImage** out) { return vips_copy(strip.get(), out, nullptr); });
  // The page height is what tells a saver that the tall strip is a row of frames and not one
  // picture.
  vips_image_set_int(animated.get(), VIPS_META_PAGE_HEIGHT, height);
  std::vector<int> delays(static_cast<std::size_t>(frames), 100);
  vips_image_set_array_int(animated.get(), "delay", delays.data(), frames);
  vips_image_set_int(animated.get(), "loop", 0);
  return saved(animated.get(), suffix);
}

std::string gif_with_large_frames(int screen, int frame, int frames) {
  std::string out = "GIF89a";
  put16(out, screen);
  put16(out, screen);
  out += std::string("\xf0\x00\x00", 3);  // a global table of two colours
  out += std::string("\xff\x00\x00\x00\x00\xff", 6);
  out += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  // Frames alternate between the table's two colours, so that none repeats the one before it.
  std::string data[2];
  // Each colour is compressed once and its data reused for every second frame, so more frames cost
  // only copying.
  for (int colour = 0; colour < 2; ++colour) {
    // GIF's smallest code size is 2, even for a table of two colours.
    LzwWriter writer(2);
    for (long i = 0; i < static_cast<long>(frame) * frame; ++i) writer.pixel(colour);
    data[colour] = writer.finish();
  }
  for (int i = 0; i < frames; ++i) {
    out += std::string("\x21\xf9\x04\x04\x0a\x00\x00\x00", 8);  // 100 ms, left in place
    out.push_back(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, frame);
    put16(out, frame);
    out.push_back('\0');
    out += data[i % 2];
  }
  out.push_back(';');
  return out;
}

std::string interlaced_png(int width, int height) {
  start();
  Image green = block(width, height, {0, 160, 0, 255}, 3);
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_pngsave_buffer(green.get(), &buffer, &length, "interlace", TRUE, nullptr))
    throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

Rgba Looked::at(double x, double y) const {
  start();
  // All frames are asked for only where the bytes look like WebP or GIF; loaders for single
  // pictures do not know the option.
  const char* options = bytes.starts_with("RIFF") || bytes.starts_with("GIF") ? "[n=-1]" : "";
  Image image = made([&](VipsImage** out) {
    *out = vips_image_new_from_buffer(bytes.data(), bytes.size(), options, nullptr);
    return *out == nullptr;
  });
  double* values = nullptr;
  int count = 0;
  // The position is a fraction of the width: at 200 pixels 0.5 gives 100, and 1.0 would give 200
  // and is held to 199. The rows use one frame's height, so the point lies in the first frame, at
  // the top of the strip.
  const int px = std::min(width - 1, static_cast<int>(x * width));
  const int py = std::min(height - 1, static_cast<int>(y * height));
  if (vips_getpoint(image.get(), &values, &count, px, py, nullptr))
    throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  // Alpha starts opaque, for pictures without that band.
  Rgba colour = {0, 0, 0, 255};
  for (int i = 0; i < std::min(count, 4); ++i) colour[static_cast<std::size_t>(i)] = static_cast<int>(values[i]);
  g_free(values);
  return colour;
}

Looked look_at(const std::string& copy) {
  start();
  Looked looked;
  looked.bytes = copy;
  const char* options = copy.starts_with("RIFF") || copy.starts_with("GIF") ? "[n=-1]" : "";
  Image image = made([&](VipsImage** out) {
    *out = vips_image_new_from_buffer(copy.data(), copy.size(), options, nullptr);
    return *out == nullptr;
  });
  looked.width = vips_image_get_width(image.get());
  looked.height = vips_image_get_page_height(image.get());
  // The frames lie one below another: a strip 120 high with a page height of 40 holds 3. A still
  // picture's page height is its full height, which gives 1.
  looked.frames = vips_image_get_height(image.get()) / looked.height;
  return looked;
}

}  // namespace tarvo::testing
