/*
 * Produces JPEGs in three ways: one is assembled marker by marker with segment() and JpegBits, two
 * are computed as pixels and saved by libvips, and the remaining functions splice bytes into a
 * finished file or build a segment for that. Strings holding zero bytes are built with an explicit
 * length, as they would otherwise end at the first zero.
 */
#include "support/jpeg_writers.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/vips_image.h"

namespace tarvo::testing {

namespace {

// JPEG segments and the "MM" form of TIFF both store the high byte first: 300 becomes 0x01 0x2c.
// Bits above the sixteenth are dropped.
std::string big_endian16(int value) {
  return {static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
}

// The length field counts its own two bytes but not the marker, so a body of 6 bytes is announced
// as 8. The body may have 65,533 bytes at most.
std::string segment(int marker, const std::string& body) {
  return std::string{'\xff', static_cast<char>(marker)} + big_endian16(static_cast<int>(body.size()) + 2) + body;
}

// Bits written most significant first, with JPEG's stuffing of a zero byte after each 0xFF; the last
// byte filled with ones.
class JpegBits {
 public:
  // Takes the low `count` bits of the value, highest first: put(5, 3) writes 1, 0, 1. A count of
  // zero writes nothing.
  void put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      current_ = (current_ << 1) | ((value >> i) & 1);
      if (++used_ == 8) {
        bytes_.push_back(static_cast<char>(current_));
        // Without the zero a decoder would take the 0xFF and the byte after it for a marker.
        if (current_ == 0xff) bytes_.push_back('\0');
        current_ = 0;
        used_ = 0;
      }
    }
  }
  std::string end() {
    // With 3 bits used, five ones (31) fill the byte. They go through put(), so a last byte of
    // 0xFF is stuffed too.
    if (used_ > 0) put((1u << (8 - used_)) - 1, 8 - used_);
    return bytes_;
  }

 private:
  std::string bytes_;
  unsigned current_ = 0;
  int used_ = 0;
};

}  // namespace

std::string grey_jpeg_of_scans(int scans, int side) {
  // Whole blocks only, which is why the side has to be a multiple of 8: a side of 64 gives 64
  // blocks.
  const int blocks = (side / 8) * (side / 8);
  // DC: one code, "0", for a difference of nothing. AC: the fifteen end-of-band runs, each a four-bit code
  // (its run's size class), the run's remaining bits after it.
  std::string dc_table = std::string(1, '\0') + '\1' + std::string(15, '\0') + '\0';
  // The counts say fifteen codes of four bits and none of another length. Codes are handed out in
  // the order of the symbols, so the code for a size class is the class number itself, 0000 to
  // 1110, and 1111 stays unused as JPEG demands.
  std::string ac_table = std::string("\x10\0\0\0\x0f", 5) + std::string(12, '\0');
  for (int size = 0; size < 15; ++size) ac_table.push_back(static_cast<char>(size << 4));
  JpegBits dc;
  for (int i = 0; i < blocks; ++i) dc.put(0, 1);
  JpegBits ac;
  for (int left = blocks; left > 0;) {
    // 32,767 is the longest run the largest class can tell: 16,384 plus fourteen bits of
    // remainder.
    const int run = std::min(left, 32767);
    // Finds the largest power of two within the run. A run of 5 gives size 2, since 4 fits and 8
    // does not; the code is then 0010 and the remainder 1 follows in two bits, 01.
    int size = 0;
    while ((2 << size) <= run) ++size;
    ac.put(static_cast<unsigned>(size), 4);
    ac.put(static_cast<unsigned>(run - (1 << size)), size);
    left -= run;
  }
  // The scan header names one component, coefficients 1 to 63 and full precision.
  const std::string ac_scan = segment(0xda, std::string("\x01\x01\x00\x01\x3f\x00", 6)) + ac.end();
  std::string jpeg = "\xff\xd8";
  jpeg += segment(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  // A progressive frame of 8-bit samples: height, width, then one component without subsampling.
  jpeg +=
      segment(0xc2, std::string{'\x08'} + big_endian16(side) + big_endian16(side) + std::string("\x01\x01\x11\x00", 4));
  jpeg += segment(0xc4, dc_table) + segment(0xc4, ac_table);
  // The scan of coefficient 0 goes first, because a progressive file may not send a component's AC
  // coefficients before its DC.
  jpeg += segment(0xda, std::string("\x01\x01\x00\x00\x00\x00", 6)) + dc.end();
  for (int i = 1; i < scans; ++i) jpeg += ac_scan;
  return jpeg + "\xff\xd9";
}

std::string grainy_jpeg(int width, int height, JpegForm form) {
  if (VIPS_INIT("tarvo_unit_tests")) throw std::runtime_error("libvips did not start");
  // Grain over two halves: red and blue with noise of some 40 levels either way.
  Image noise =
      made([&](VipsImage** out) { return vips_gaussnoise(out, width, height, "sigma", 40.0, "mean", 0.0, nullptr); });
  // All three bands get the same noise, so the grain changes brightness evenly across the bands.
  Image two = made([&](VipsImage** out) { return vips_bandjoin2(noise.get(), noise.get(), out, nullptr); });
  Image three = made([&](VipsImage** out) { return vips_bandjoin2(two.get(), noise.get(), out, nullptr); });
  Image x = made([&](VipsImage** out) { return vips_xyz(out, width, height, nullptr); });
  Image column = made([&](VipsImage** out) { return vips_extract_band(x.get(), out, 0, nullptr); });
  // The mask is 255 where the column number is below half the width; with a width of 5 that is
  // columns 0 to 2.
  Image left = made([&](VipsImage** out) { return vips_less_const1(column.get(), out, width / 2.0, nullptr); });
  const double red[3] = {220, 30, 30};
  const double blue[3] = {30, 30, 220};
  Image red_block = made([&](VipsImage** out) { return vips_black(out, width, height, "bands", 3, nullptr); });
  Image reds = made([&](VipsImage** out) {
    const double one[3] = {1, 1, 1};
    return vips_linear(red_block.get(), out, one, red, 3, nullptr);
  });
  Image blues = made([&](VipsImage** out) {
    const double one[3] = {1, 1, 1};
    return vips_linear(red_block.get(), out, one, blue, 3, nullptr);
  });
  Image halves =
      made([&](VipsImage** out) { return vips_ifthenelse(left.get(), reds.get(), blues.get(), out, nullptr); });
  Image grainy = made([&](VipsImage** out) { return vips_add(halves.get(), three.get(), out, nullptr); });
  // The cast clips to 0 to 255, so noise that carries 220 past the top stays at 255 and does not
  // wrap round.
  Image bytes = made([&](VipsImage** out) { return vips_cast_uchar(grainy.get(), out, nullptr); });
  Image srgb = made([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(srgb.get(), &buffer, &length, "Q", 90, "interlace", form.progressive ? TRUE : FALSE,
                           "restart_interval", form.restart_interval, "strip", TRUE, nullptr))
    throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string jpeg(static_cast<const char*>(buffer), length);
  // The saver's buffer belongs to the caller; it is freed once the string has its own copy.
  g_free(buffer);
  return jpeg;
}

std::string photo_jpeg(int width, int height, int orientation) {
  if (VIPS_INIT("tarvo_unit_tests")) throw std::runtime_error("libvips did not start");
  // Each band: broad clouds, finer ones over them, and grain.
  std::vector<Image> bands;
  for (int band = 0; band < 3; ++band) {
    std::vector<Image> layers;
    std::vector<VipsImage*> parts;
    // Perlin noise runs from -1 to 1, so the weight is how far a layer swings. The seeds, such as
    // 512, 522 and 532 for the broadest layer, differ for each band and cell size, which keeps the
    // bands from being the same grey picture.
    for (const auto [cell, weight] : {std::pair{512, 200.0}, {64, 50.0}, {8, 15.0}}) {
      Image cloud = made([&](VipsImage** out) {
        return vips_perlin(out, width, height, "cell_size", cell, "seed", band * 10 + cell, nullptr);
      });
      const double scale[1] = {weight};
      // Only the broadest layer lifts the sum to mid-grey; an offset in each of the three would
      // centre it on 384.
      const double offset[1] = {cell == 512 ? 128.0 : 0.0};
      layers.push_back(made([&](VipsImage** out) { return vips_linear(cloud.get(), out, scale, offset, 1, nullptr); }));
      // `parts` borrows what `layers` owns, so `layers` has to live until the sum has been set up.
      parts.push_back(layers.back().get());
    }
    layers.push_back(
        made([&](VipsImage** out) { return vips_gaussnoise(out, width, height, "sigma", 5.0, "mean", 0.0, nullptr); }));
    parts.push_back(layers.back().get());
    // Four inputs: three clouds and the grain.
    bands.push_back(made([&](VipsImage** out) { return vips_sum(parts.data(), out, 4, nullptr); }));
  }
  VipsImage* joined[3] = {bands[0].get(), bands[1].get(), bands[2].get()};
  Image rgb = made([&](VipsImage** out) { return vips_bandjoin(joined, out, 3, nullptr); });
  Image bytes = made([&](VipsImage** out) { return vips_cast_uchar(rgb.get(), out, nullptr); });
  Image srgb = made([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  // The orientation has to be on the image before it is saved, as the saver writes it from there.
  vips_image_set_int(srgb.get(), VIPS_META_ORIENTATION, orientation);
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(srgb.get(), &buffer, &length, "Q", 92, nullptr))
    throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return jpeg;
}

std::string with_last_scan_repeated(const std::string& jpeg, int times) {
  // Stuffing keeps 0xFF 0xDA out of entropy-coded data: the last one is the last scan's header.
  const std::size_t scan = jpeg.rfind("\xff\xda");
  const std::size_t end = jpeg.rfind("\xff\xd9");
  if (scan == std::string::npos || end == std::string::npos || end < scan) throw std::runtime_error("not a whole JPEG");
  // Everything up to the end marker is kept and the stretch from the last scan's header to that
  // marker appended. With the scan at 100 and the end at 130, two more times add 60 bytes; zero
  // times gives the input back.
  std::string repeated = jpeg.substr(0, end);
  for (int i = 0; i < times; ++i) repeated.append(jpeg, scan, end - scan);
  return repeated + jpeg.substr(end);
}

std::string exif_segment(int orientation, bool looping) {
  // Big-endian TIFF: its header, then at offset 8 a directory of one entry (orientation, a SHORT) and the
  // offset of the next directory.
  std::string tiff = std::string("MM\0*\0\0\0\x08", 8);
  tiff += big_endian16(1);
  // The entry takes 12 bytes: tag, type, a count of one, and a four-byte value field in which a
  // SHORT sits in the first two bytes, hence the two zero bytes after it.
  tiff += big_endian16(0x0112) + big_endian16(3) + std::string("\0\0\0\x01", 4) + big_endian16(orientation) +
          big_endian16(0);
  // Offset 8 is where this directory itself starts; an offset of 0 ends the chain.
  tiff += looping ? std::string("\0\0\0\x08", 4) : std::string(4, '\0');
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The body is 6 bytes of name and 26 of TIFF, so the length written is 34.
  return "\xff\xe1" + big_endian16(static_cast<int>(body.size()) + 2) + body;
}

// The start marker is taken to be the first two bytes without a check; a shorter string throws
// std::out_of_range.
std::string with_segments_first(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

}  // namespace tarvo::testing
