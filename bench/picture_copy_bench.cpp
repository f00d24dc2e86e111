// What the decoder's copy of a picture weighs and takes, case by case, in this process (the decoder program
// runs the same code under its limits): a phone photo held upright as the hub's banner on an ordinary and
// a 4K screen, the same photo as an icon and an avatar, and JPEGs made to cost by their scans or their Exif
// blocks. "store" is what the page's copy store counts for a copy (its bytes and its decoded pixels) against
// its 32 MiB.
//
//   cmake --build build --target tarvo-picture-copy-bench && build/bench/tarvo-picture-copy-bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "src/pictures/decoder/decode.h"
#include "support/jpeg_writers.h"

namespace {

using tarvo::pictures::Box;
using tarvo::pictures::decode_copy;

constexpr int kRuns = 3;
constexpr double kStoreBytes = 32.0 * 1024 * 1024;

void run(const char* name, const std::string& bytes, Box box) {
  std::vector<double> times;
  tarvo::Expected<tarvo::pictures::Copy> copy;
  for (int i = 0; i < kRuns; ++i) {
    const auto started = std::chrono::steady_clock::now();
    copy = decode_copy(bytes, box);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(times.begin(), times.end());
  if (!copy) {
    std::printf("%-44s %5d x %-5d refused in %7.1f ms: %s\n", name, box.width, box.height, times[kRuns / 2],
                copy.error().c_str());
    return;
  }
  const double store = static_cast<double>(copy->bytes.size()) + 4.0 * copy->width * copy->height * copy->frames;
  std::printf("%-44s %5d x %-5d %-10s %5d x %-5d %9zu bytes  store %5.1f MiB (%3.0f %% of it)  %7.1f ms\n", name,
              box.width, box.height, copy->type.c_str(), copy->width, copy->height, copy->bytes.size(),
              store / 1024 / 1024, 100 * store / kStoreBytes, times[kRuns / 2]);
}

}  // namespace

int main(int, char** argv) {
  if (!tarvo::pictures::start_decoding(argv[0])) return 1;
  using namespace tarvo::testing;
  const std::string photo = photo_jpeg(4000, 3000, 6);
  std::printf("a phone photo: 4000 x 3000, EXIF orientation 6, %zu bytes; median of %d runs\n", photo.size(), kRuns);
  run("phone photo as the banner, 1920 px screen", photo, {1920, 400});
  run("phone photo as the banner, 4K screen", photo, {3840, 800});
  run("phone photo as the banner, 1280 px at 2x", photo, {2560, 800});
  run("phone photo as an avatar at 2x", photo, {192, 192});
  run("phone photo as a rail icon at 2x", photo, {56, 56});
  run("JPEG of 2,000 empty scans, 4096 x 4096", grey_jpeg_of_scans(2'000, 4096), {56, 56});
  std::string exif = exif_segment(6);
  for (int i = 0; i < 100; ++i) exif += exif_segment(3, true);
  run("JPEG with 101 Exif blocks", with_segments_first(grainy_jpeg(600, 300), exif), {56, 56});
  return 0;
}
