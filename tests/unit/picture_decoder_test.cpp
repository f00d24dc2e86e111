#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/pictures/decoder/decode.h"
#include "src/pictures/decoder/limits.h"
#include "src/pictures/decoder_pool.h"
#include "support/picture_writers.h"

namespace {

using tarvo::pictures::Box;
using tarvo::pictures::Copy;
using tarvo::pictures::cut_size;
using tarvo::pictures::DecoderLimits;
using tarvo::pictures::DecoderSettings;
using tarvo::pictures::limit_this_process;
using tarvo::pictures::PictureOutcome;
using tarvo::pictures::DecoderPool;
using namespace tarvo::testing;

DecoderSettings decoder() { return DecoderSettings{.program = TARVO_PICTURE_DECODER}; }

// One picture through a started decoder, as the host runs them.
PictureOutcome<Copy> run_decoder(const DecoderSettings& settings, std::string_view bytes, Box box) {
  DecoderPool pool(settings);
  return pool.decode(bytes, box);
}

// Colours after a lossy copy are near, not equal.
bool near(const Rgba& seen, const Rgba& wanted) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::abs(seen[i] - wanted[i]) > 40) return false;
  return true;
}

std::string describe(const Rgba& c) {
  return "rgba(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
         std::to_string(c[3]) + ")";
}

// A PNG's header with another size: the CRC is made anew, so only the size tells it apart.
std::string with_size(std::string png, std::uint32_t width, std::uint32_t height) {
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put(16, width);
  put(20, height);
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  put(29, ~crc);
  return png;
}

TEST(PictureDecoder, CopiesAreTheMiddleOfThePictureCutToTheBoxUprightNeverEnlarged) {
  struct Case {
    std::string name;
    std::string bytes;
    Box box;
    Box copy;
    std::vector<std::pair<std::pair<double, double>, Rgba>> colours;  // where, as fractions, and what
  };
  const std::string wide_png = halves(600, 300, ".png");
  // Red on the left, blue on the right; or as turned upright, red and blue from top to bottom.
  const std::vector<std::pair<std::pair<double, double>, Rgba>> across = {{{0.1, 0.5}, kRed}, {{0.9, 0.5}, kBlue}};
  const std::vector<std::pair<std::pair<double, double>, Rgba>> down = {{{0.5, 0.1}, kRed}, {{0.5, 0.9}, kBlue}};
  const std::vector<Case> cases = {
      // Wider than the box: its middle, the red and blue halves either side of the cut's middle.
      {"PNG", wide_png, {96, 96}, {96, 96}, across},
      {"PNG, a wide box", wide_png, {100, 30}, {100, 30}, across},
      {"PNG, a tall box", wide_png, {30, 100}, {30, 100}, across},
      {"WebP", halves(600, 300, ".webp"), {96, 96}, {96, 96}, across},
      // Smaller than its box: the part a covering display shows, at the picture's own scale.
      {"PNG smaller than its box", halves(40, 20, ".png"), {96, 96}, {20, 20}, across},
      {"PNG lower than its box", halves(300, 20, ".png"), {96, 96}, {20, 20}, across},
      {"PNG narrower than a wide box", halves(40, 400, ".png"), {200, 100}, {40, 20}, across},
      // Stored 600 x 300 each time; the orientation says how it stands.
      {"JPEG, orientation 1", halves(600, 300, ".jpg", 1), {96, 96}, {96, 96}, across},
      {"JPEG, orientation 3",
       halves(600, 300, ".jpg", 3),
       {96, 96},
       {96, 96},
       {{{0.1, 0.5}, kBlue}, {{0.9, 0.5}, kRed}}},
      {"JPEG, orientation 6", halves(600, 300, ".jpg", 6), {96, 96}, {96, 96}, down},
      {"JPEG, orientation 8",
       halves(600, 300, ".jpg", 8),
       {96, 96},
       {96, 96},
       {{{0.5, 0.1}, kBlue}, {{0.5, 0.9}, kRed}}},
      // A phone photo held upright as a banner: a strip across its middle, where red meets blue.
      {"JPEG, orientation 6, as a banner", halves(1200, 900, ".jpg", 6), {640, 200}, {640, 200}, down},
      {"JPEG, orientation 6, a banner wider than it", halves(1200, 900, ".jpg", 6), {1920, 400}, {900, 188}, down},
  };
  for (const auto& c : cases) {
    const auto copy = run_decoder(decoder(), c.bytes, c.box);
    ASSERT_TRUE(copy.has_value()) << c.name << ": " << copy.error().text;
    EXPECT_EQ(copy->frames, 1) << c.name;
    EXPECT_EQ((std::pair{copy->width, copy->height}), (std::pair{c.copy.width, c.copy.height})) << c.name;
    const auto looked = look_at(copy->bytes);
    EXPECT_EQ((std::pair{looked.width, looked.height}), (std::pair{c.copy.width, c.copy.height})) << c.name;
    for (const auto& [where, colour] : c.colours) {
      const Rgba seen = looked.at(where.first, where.second);
      EXPECT_TRUE(near(seen, colour)) << c.name << " at " << where.first << "," << where.second << ": "
                                      << describe(seen) << ", wanted " << describe(colour);
    }
  }
}

TEST(PictureDecoder, TheCutHasTheBoxsAspectWithinTheBoxAndThePicture) {
  struct Case {
    int width;
    int height;
    Box box;
    Box cut;
  };
  const std::vector<Case> cases = {
      {1000, 333, {100, 10}, {100, 10}},
      {3000, 4000, {1920, 400}, {1920, 400}},  // a phone photo held upright, as a banner
      {3000, 4000, {3840, 800}, {3000, 625}},  // the same on a wider screen than it has pixels
      {1000, 333, {4096, 4096}, {333, 333}},
      {40, 20, {96, 48}, {40, 20}},
      {101, 1000, {200, 100}, {101, 51}},  // 50.5 rounds to the nearest
      {50, 1000, {96, 96}, {50, 50}},
      {16383, 1, {4096, 4096}, {1, 1}},
      {100000, 2, {28, 28}, {2, 2}},
      {1, 100000, {4096, 28}, {1, 1}},  // less than a pixel high is still one
  };
  for (const auto& c : cases) {
    const Box cut = cut_size(c.width, c.height, c.box);
    EXPECT_EQ((std::pair{cut.width, cut.height}), (std::pair{c.cut.width, c.cut.height}))
        << c.width << " x " << c.height << " for " << c.box.width << " x " << c.box.height;
  }
}

TEST(PictureDecoder, AnimationsWithinTheBudgetMoveAtTheCopysSizeAndOthersShowTheirFirstFrame) {
  struct Case {
    std::string name;
    std::string bytes;
    Box box;
    Copy copy;   // type, size and frames
    Rgba first;  // the first frame's colour in the middle
  };
  const std::vector<Case> cases = {
      {"GIF", animation(64, 64, 4, ".gif"), {28, 28}, {"image/webp", 28, 28, 4, {}}, kRed},
      {"WebP", animation(64, 64, 3, ".webp"), {32, 32}, {"image/webp", 32, 32, 3, {}}, kRed},
      // Each frame is cut alike, never a cut across the strip of frames.
      {"GIF wider than its box", animation(128, 64, 3, ".gif"), {32, 32}, {"image/webp", 32, 32, 3, {}}, kRed},
      {"WebP taller than its box", animation(40, 120, 4, ".webp"), {40, 20}, {"image/webp", 40, 20, 4, {}}, kRed},
      {"GIF smaller than its box", animation(20, 40, 3, ".gif"), {96, 96}, {"image/webp", 20, 20, 3, {}}, kRed},
      // 40 frames of 512 x 512 pass the budget of frames x copy pixels: the first frame stands still.
      {"WebP over the budget", animation(512, 512, 40, ".webp"), {512, 512}, {"image/webp", 512, 512, 1, {}}, kRed},
      // The screen is 48 x 48 and every frame 4096 x 4096: libvips widens the screen to the frames, and the
      // copy covers the box all the same, each of its frames no larger than the box.
      {"GIF with huge clipped frames",
       gif_with_large_frames(48, 4096, 3),
       {96, 96},
       {"image/webp", 96, 96, 3, {}},
       kRed},
      // A fade-in: the first frame has no pixel drawn, and is a picture all the same.
      {"GIF with a transparent first frame",
       animation(32, 32, 3, ".gif", true),
       {32, 32},
       {"image/webp", 32, 32, 3, {}},
       {0, 0, 0, 0}},
      {"WebP with a transparent first frame",
       animation(32, 32, 3, ".webp", true),
       {32, 32},
       {"image/webp", 32, 32, 3, {}},
       {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto copy = run_decoder(decoder(), c.bytes, c.box);
    ASSERT_TRUE(copy.has_value()) << c.name << ": " << copy.error().text;
    EXPECT_EQ(copy->type, c.copy.type) << c.name;
    EXPECT_EQ((std::vector{copy->width, copy->height, copy->frames}),
              (std::vector{c.copy.width, c.copy.height, c.copy.frames}))
        << c.name;
    const auto looked = look_at(copy->bytes);
    EXPECT_EQ((std::vector{looked.width, looked.height, looked.frames}),
              (std::vector{c.copy.width, c.copy.height, c.copy.frames}))
        << c.name;
    const Rgba seen = looked.at(0.5, 0.5);
    // A clear pixel's colour means nothing; its alpha does.
    if (c.first[3] == 0)
      EXPECT_EQ(seen[3], 0) << c.name << ": " << describe(seen);
    else
      EXPECT_TRUE(near(seen, c.first)) << c.name << ": " << describe(seen);
  }
}

TEST(PictureDecoder, WhatIsNotAWholePictureIsRefusedWithItsReason) {
  const std::string png = halves(256, 256, ".png");
  std::string noise = png.substr(0, 33) + std::string("\0\0\x10\0IDAT", 8);
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) & 0xff));
  noise += png.substr(png.size() - 12);  // IEND
  const std::string jpeg = halves(800, 600, ".jpg");
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;  // the refusal's start
  };
  const std::vector<Case> cases = {
      {"text", "hello, this is no picture", "not a PNG, JPEG, GIF or WebP picture"},
      {"an SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"28\" height=\"28\"/>",
       "not a PNG, JPEG, GIF or WebP picture"},
      {"a TIFF", std::string("II*\0\x08\0\0\0", 8), "not a PNG, JPEG, GIF or WebP picture"},
      {"nothing at all", "", "not a PNG, JPEG, GIF or WebP picture"},
      {"a PNG whose data is noise", noise, "the picture could not be decoded"},
      {"a JPEG cut off at 40 %", jpeg.substr(0, jpeg.size() * 4 / 10), "the picture could not be decoded"},
      {"a header alone", png.substr(0, 33), "the picture could not be decoded"},
      {"a PNG over the pixel cap", with_size(png, 8193, 8193), "the picture has 8193 x 8193 pixels"},
      {"a PNG wider than any", with_size(png, 0x7fffffff, 1), "the picture"},
  };
  for (const auto& c : cases) {
    const auto copy = run_decoder(decoder(), c.bytes, {96, 96});
    ASSERT_FALSE(copy.has_value()) << c.name << " gave a copy";
    EXPECT_FALSE(copy.error().passing) << c.name;
    EXPECT_TRUE(copy.error().text.starts_with(c.reason)) << c.name << ": " << copy.error().text;
  }
}

TEST(PictureDecoder, APicturePastTheMemoryLimitIsRefusedAndDecodesUnderALargerOne) {
  // Decoded whole before it can shrink: 4096 x 4096 x 3 bytes are more than this decoder may hold.
  const std::string interlaced = interlaced_png(4096, 4096);
  DecoderSettings small = decoder();
  small.memory_bytes = 64ULL << 20;
  const auto over = run_decoder(small, interlaced, {96, 96});
  ASSERT_FALSE(over.has_value()) << "a copy within 64 MiB";
  EXPECT_FALSE(over.error().passing) << over.error().text;
  // Under the same limit an ordinary picture decodes, and the large one does under the program's.
  EXPECT_TRUE(run_decoder(small, halves(600, 300, ".png"), {96, 96}).has_value());
  const auto within = run_decoder(decoder(), interlaced, {96, 96});
  EXPECT_TRUE(within.has_value()) << within.error().text;
}

// The limits as the decoder sets them on itself, tried in a child process that then spends past them.
int child_under_limits(const DecoderLimits& limits, const std::function<int()>& spend) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!limit_this_process(limits)) _exit(90);
    _exit(spend());
  }
  // A child the limit does not stop would run for ever: it is given a generous while, then ended.
  int status = 0;
  const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > ceiling) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

TEST(PictureDecoder, TheLimitsEndADecoderThatSpendsTooMuchTimeOrMemory) {
  const DecoderLimits limits{.memory_bytes = 64ULL << 20, .cpu_seconds = 1};
  const int spinning = child_under_limits(limits, [] {
    for (volatile unsigned long i = 0;; i = i + 1) {
    }
    return 0;
  });
  ASSERT_NE(spinning, -1) << "a child that spins was not ended by its CPU limit";
  ASSERT_TRUE(WIFSIGNALED(spinning));
  EXPECT_TRUE(WTERMSIG(spinning) == SIGXCPU || WTERMSIG(spinning) == SIGKILL) << WTERMSIG(spinning);

  // An allocation past the memory limit fails instead of growing the process.
  const int allocating = child_under_limits(limits, [] {
    void* large = std::malloc(128ULL << 20);
    void* small = std::malloc(16ULL << 20);
    return large == nullptr && small != nullptr ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(allocating)) << allocating;
  EXPECT_EQ(WEXITSTATUS(allocating), 0);
}

}  // namespace
