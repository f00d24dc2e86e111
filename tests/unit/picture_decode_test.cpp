// What a copy is made of and what a picture may cost before it is decoded, asked of the decoding code in
// this process (the decoder program runs the same code under its limits).

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/pictures/decoder/decode.h"
#include "support/jpeg_writers.h"
#include "support/picture_writers.h"
#include "support/vips_image.h"

namespace {

using tarvo::pictures::Box;
using tarvo::pictures::Copy;
using tarvo::pictures::decode_copy;
using tarvo::pictures::kMaxJpegScans;
using tarvo::pictures::kMaxMovingFrames;
using tarvo::pictures::start_decoding;
using namespace tarvo::testing;

// The first call runs start_decoding once for the whole test process, through a static's
// initialiser, so later calls go straight to decode_copy. If starting fails the initialiser
// throws, the static stays unset and the next call tries again.
tarvo::Expected<Copy> copy_of(const std::string& bytes, Box box) {
  static const bool started = [] {
    if (!start_decoding("tarvo_unit_tests")) throw std::runtime_error("decoding did not start");
    return true;
  }();
  (void)started;
  return decode_copy(bytes, box);
}

// A PNG with alpha: its left half opaque red, its right half blue at the alpha given.
std::string red_and_blue_png(int width, int height, int right_alpha) {
  // This must outlive every image made from it: vips_image_new_from_buffer does not copy the
  // bytes, and libvips reads pixels when they are needed, here as late as the save below.
  const std::string opaque = halves(width, height, ".png");
  Image image = made([&](VipsImage** out) {
    *out = vips_image_new_from_buffer(opaque.data(), opaque.size(), "", nullptr);
    // The other libvips calls return nonzero on failure, but this one returns the image itself, so
    // a null pointer is turned into that same sign.
    return *out == nullptr;
  });
  // vips_xyz gives two bands, x in the first and y in the second, so band 0 holds each pixel's
  // column number.
  Image x = made([&](VipsImage** out) { return vips_xyz(out, width, height, nullptr); });
  Image column = made([&](VipsImage** out) { return vips_extract_band(x.get(), out, 0, nullptr); });
  // Gives 255 from column width / 2 on and 0 before it. For a width of 200, columns 100 to 199 are
  // the right half.
  Image right = made([&](VipsImage** out) { return vips_moreeq_const1(column.get(), out, width / 2, nullptr); });
  // The band: right_alpha on the right (where `right` is 255), 255 on the left.
  const double scale[1] = {(double(right_alpha) - 255.0) / 255.0};
  const double offset[1] = {255.0};
  // For a right_alpha of 128 the scale is -127/255: on the right 255 * scale + 255 comes to 128,
  // and on the left 0 * scale + 255 stays 255.
  Image band = made([&](VipsImage** out) { return vips_linear(right.get(), out, scale, offset, 1, nullptr); });
  // vips_linear answers in floating point. Without the cast, joining the bands would turn the
  // colours into floats too, and the PNG would no longer be made from plain 8-bit pixels.
  Image band8 = made([&](VipsImage** out) { return vips_cast_uchar(band.get(), out, nullptr); });
  Image rgba = made([&](VipsImage** out) { return vips_bandjoin2(image.get(), band8.get(), out, nullptr); });
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_pngsave_buffer(rgba.get(), &buffer, &length, nullptr))
    throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string png(static_cast<const char*>(buffer), length);
  // libvips allocated the buffer and leaves it to the caller, so it is released once the string
  // holds its own copy.
  g_free(buffer);
  return png;
}

// The RIFF chunk names of a WebP: "VP8 " is lossy, "VP8L" lossless, "ANIM" an animation.
bool has_chunk(const std::string& webp, const char* name) { return webp.find(name, 12) != std::string::npos; }

// The format follows what the pixels show, not which bands the file has: a PNG whose alpha is 255
// throughout must come out as lossy WebP, like a JPEG. The copies are also decoded again, so what
// the copy announces is held against its bytes.
TEST(PictureDecode, OpaqueStillsAreLossyWebPTransparentOnesPngAndAnimationsAnimatedWebP) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
    int frames;
  };
  const std::vector<Case> cases = {
      {"an opaque PNG", halves(200, 200, ".png"), "image/webp", 1},
      {"a JPEG", halves(200, 200, ".jpg"), "image/webp", 1},
      {"a PNG with an alpha band all opaque", red_and_blue_png(200, 200, 255), "image/webp", 1},
      {"a PNG half see-through", red_and_blue_png(200, 200, 128), "image/png", 1},
      {"a PNG half clear", red_and_blue_png(200, 200, 0), "image/png", 1},
      {"a GIF of one clear frame", animation(64, 64, 1, ".gif", true), "image/png", 1},
      {"an animated GIF", animation(64, 64, 3, ".gif"), "image/webp", 3},
      {"an animated WebP fading in", animation(64, 64, 3, ".webp", true), "image/webp", 3},
  };
  for (const auto& c : cases) {
    const auto copy = copy_of(c.bytes, {48, 48});
    // The message is evaluated only when the assertion fails, so error() is not asked of a result
    // that holds a copy.
    ASSERT_TRUE(copy.has_value()) << c.name << ": " << copy.error();
    EXPECT_EQ(copy->type, c.type) << c.name;
    EXPECT_EQ(copy->frames, c.frames) << c.name;
    const auto looked = look_at(copy->bytes);
    // The extra parentheses keep the commas inside the braces from being taken for macro
    // arguments.
    EXPECT_EQ((std::vector{looked.width, looked.height, looked.frames}), (std::vector{48, 48, c.frames})) << c.name;
    if (c.type == "image/png") {
      EXPECT_TRUE(copy->bytes.starts_with("\x89PNG")) << c.name;
      // The point is nine tenths across and halfway down, inside the right half, and index 3 is
      // its alpha.
      EXPECT_LT(looked.at(0.9, 0.5)[3], 255) << c.name << ": the clear half";
    } else if (c.frames == 1) {
      // The space at the end of the name matters: without it a lossless "VP8L" would pass as well.
      EXPECT_TRUE(has_chunk(copy->bytes, "VP8 ")) << c.name << ": lossy";
    } else {
      EXPECT_TRUE(has_chunk(copy->bytes, "ANIM")) << c.name;
    }
  }
}

// Orientation 6 shows the stored 1600 x 1200 as 1200 x 1600. The banner is then exactly as wide as
// the photo, so nothing is scaled and the copy can be compared with the original pixel by pixel.
TEST(PictureDecode, APhotoHeldUprightAsABannerIsCutSmallAndLooksTheSame) {
  // A phone photo of 4:3 held upright (stored 1600 x 1200, orientation 6) for a banner of 1200 x 400.
  const std::string photo = photo_jpeg(1600, 1200, 6);
  const auto copy = copy_of(photo, {1200, 400});
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(copy->type, "image/webp");
  EXPECT_EQ((std::pair{copy->width, copy->height}), (std::pair{1200, 400}));

  // The same cut without loss, from the photo's pixels turned upright: the middle 400 rows of 1200 x 1600.
  Image stored = made([&](VipsImage** out) {
    *out = vips_image_new_from_buffer(photo.data(), photo.size(), "", nullptr);
    return *out == nullptr;
  });
  Image upright = made([&](VipsImage** out) { return vips_autorot(stored.get(), out, nullptr); });
  // The rows above the cut are (1600 - 400) / 2 = 600, so rows 600 to 999 are kept.
  Image middle =
      made([&](VipsImage** out) { return vips_extract_area(upright.get(), out, 0, 600, 1200, 400, nullptr); });
  void* buffer = nullptr;
  std::size_t png_length = 0;
  // Just the PNG's length is wanted, so its buffer is freed unread.
  ASSERT_EQ(vips_pngsave_buffer(middle.get(), &buffer, &png_length, nullptr), 0);
  g_free(buffer);
  // A PNG of it weighs many times the copy.
  EXPECT_LT(copy->bytes.size() * 8, png_length) << copy->bytes.size() << " bytes against a PNG's " << png_length;

  Image seen = made([&](VipsImage** out) {
    *out = vips_image_new_from_buffer(copy->bytes.data(), copy->bytes.size(), "", nullptr);
    return *out == nullptr;
  });
  // Subtracting 8-bit images gives a signed, wider format, so negative differences survive until
  // they are squared.
  Image difference = made([&](VipsImage** out) { return vips_subtract(seen.get(), middle.get(), out, nullptr); });
  Image squared =
      made([&](VipsImage** out) { return vips_multiply(difference.get(), difference.get(), out, nullptr); });
  double mean_square = 0;
  ASSERT_EQ(vips_avg(squared.get(), &mean_square, nullptr), 0);
  // The floor of 1e-9 keeps identical images from dividing by zero. A PSNR of 35 dB means a mean
  // square of about 20.6, or some 4.5 levels out of 255.
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mean_square, 1e-9));
  // Past some 35 dB a photo's difference does not show.
  EXPECT_GT(psnr, 35) << "PSNR";
}

// The limit is tried from both sides: kMaxJpegScans passes and one more is refused. Ordinary
// progressive photos, with and without restart markers, must stay below it.
TEST(PictureDecode, AJpegOfMoreScansThanAnyPhotoIsRefusedBeforeDecoding) {
  const std::string progressive = grainy_jpeg(256, 256, {.progressive = true});
  struct Case {
    std::string name;
    std::string bytes;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a progressive photo", progressive, false},
      {"a progressive photo with restart markers", grainy_jpeg(256, 256, {.progressive = true, .restart_interval = 3}),
       false},
      {"a baseline photo", grainy_jpeg(256, 256), false},
      {"the most scans", grey_jpeg_of_scans(kMaxJpegScans, 512), false},
      {"one scan more", grey_jpeg_of_scans(kMaxJpegScans + 1, 512), true},
      // Each scan a pass over some 260,000 blocks: seconds of CPU for every thousand.
      {"twenty thousand scans", grey_jpeg_of_scans(20'000, 4096), true},
      {"twenty thousand scans of a small photo",
       with_last_scan_repeated(grainy_jpeg(32, 32, {.progressive = true}), 20'000), true},
  };
  for (const auto& c : cases) {
    const auto copy = copy_of(c.bytes, {64, 64});
    EXPECT_EQ(!copy.has_value(), c.refused) << c.name << (copy ? "" : ": " + copy.error());
    // The text spells the limit out as 300, so this line has to agree with kMaxJpegScans.
    if (!copy && c.refused)
      EXPECT_EQ(copy.error(), "the picture has more than 300 scans, where a photo has a dozen or so") << c.name;
  }
}

TEST(PictureDecode, OnlyAJpegsFirstExifBlockIsReadForItsOrientation) {
  // Stored 600 x 300, red on the left: turned by orientation 6, red is on top; by 3, on the right.
  const std::string jpeg = grainy_jpeg(600, 300);
  std::string looping;
  // Orientation 3 is a half turn, so if one of these blocks were obeyed, red would end up away
  // from where the cases look for it.
  for (int i = 0; i < 100; ++i) looping += exif_segment(3, true);
  struct Case {
    std::string name;
    std::string segments;
    // Where red must be, as fractions of the width and the height from the top left.
    std::pair<double, double> red_at;
  };
  const std::vector<Case> cases = {
      {"orientation 6 alone", exif_segment(6), {0.5, 0.1}},
      {"orientation 6, then a hundred looping blocks of 3", exif_segment(6) + looping, {0.5, 0.1}},
      {"orientation 1, then 6", exif_segment(1) + exif_segment(6), {0.1, 0.5}},
  };
  for (const auto& c : cases) {
    const auto copy = copy_of(with_segments_first(jpeg, c.segments), {96, 96});
    ASSERT_TRUE(copy.has_value()) << c.name << ": " << copy.error();
    // The square is cut from the middle of the long side. Unturned, that is columns 150 to 449 of
    // 600, of which 150 to 299 are red, so a tenth of the way in is still red.
    const Rgba seen = look_at(copy->bytes).at(c.red_at.first, c.red_at.second);
    // The bounds are loose because the colours have been through lossy JPEG and WebP.
    EXPECT_TRUE(seen[0] > 150 && seen[2] < 110)
        << c.name << ": rgb(" << seen[0] << "," << seen[1] << "," << seen[2] << ")";
  }
}

// An animation past the limit is not refused, unlike a JPEG with too many scans: it becomes a
// still of one frame. The edge is tried at the limit and one past it.
TEST(PictureDecode, AnAnimationOfMoreFramesThanTheMostShowsItsFirst) {
  const int most = static_cast<int>(kMaxMovingFrames);
  struct Case {
    std::string name;
    std::string bytes;
    int frames;
  };
  const std::vector<Case> cases = {
      {"a GIF of the most frames", animation(28, 28, most, ".gif"), most},
      {"a GIF of one more", animation(28, 28, most + 1, ".gif"), 1},
      {"a WebP of one more", animation(28, 28, most + 1, ".webp"), 1},
  };
  for (const auto& c : cases) {
    const auto copy = copy_of(c.bytes, {28, 28});
    ASSERT_TRUE(copy.has_value()) << c.name << ": " << copy.error();
    EXPECT_EQ(copy->frames, c.frames) << c.name;
    // Counted again from the bytes, since the number in the copy is merely what the decoder says
    // of itself.
    EXPECT_EQ(look_at(copy->bytes).frames, c.frames) << c.name;
  }
}

}  // namespace
