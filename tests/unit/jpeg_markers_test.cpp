#include "src/pictures/decoder/jpeg_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jpeg_writers.h"

namespace {

using tarvo::pictures::read_jpeg_markers;
using tarvo::pictures::without_segments;
using namespace tarvo::testing;

constexpr int kMostScans = 300;

TEST(JpegMarkers, ScansAreCountedFromTheSegmentsNotFromBytesThatLookLikeMarkers) {
  const std::string baseline = grainy_jpeg(256, 256);
  const std::string progressive = grainy_jpeg(256, 256, {.progressive = true});
  // Small, so that thousands of its scans stay small.
  const std::string small = grainy_jpeg(32, 32, {.progressive = true});
  const int progressive_scans = read_jpeg_markers(progressive, kMostScans).scans;
  // libjpeg's own progression: a handful of scans, as a progressive photo has.
  ASSERT_GE(progressive_scans, 6);
  ASSERT_LE(progressive_scans, 12);
  // 0xFF 0xDA a thousand times over, in a comment: bytes of a segment, not markers.
  std::string fake_scans;
  for (int i = 0; i < 1000; ++i) fake_scans += "\xff\xda\x00\x08";
  const std::string comment = std::string("\xff\xfe", 2) + static_cast<char>((fake_scans.size() + 2) >> 8) +
                              static_cast<char>((fake_scans.size() + 2) & 0xff) + fake_scans;
  struct Case {
    std::string name;
    std::string bytes;
    int scans;
  };
  const std::vector<Case> cases = {
      {"baseline, grain stuffing 0xFF 0x00 in its data", baseline, 1},
      {"baseline with a restart marker after every MCU", grainy_jpeg(256, 256, {.restart_interval = 1}), 1},
      {"progressive with restart markers", grainy_jpeg(256, 256, {.progressive = true, .restart_interval = 2}),
       progressive_scans},
      {"scans up to the most counted", with_last_scan_repeated(small, kMostScans - progressive_scans), kMostScans},
      // Counting ends one past the most: the picture is refused whatever else it holds.
      {"thousands of scans", with_last_scan_repeated(small, 5000), kMostScans + 1},
      {"a comment full of scan markers", with_segments_first(baseline, comment), 1},
      {"stray bytes and fill bytes between segments",
       with_segments_first(progressive, std::string("junk\xff\xff\xff", 7)), progressive_scans},
      // What follows the end of the picture (a phone's second picture, say) is not the picture's.
      {"another picture after its end", baseline + with_last_scan_repeated(small, 5000), 1},
      {"not a JPEG", "GIF89a\xff\xda", 0},
      {"nothing", "", 0},
      {"a start-of-image marker alone", "\xff\xd8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(read_jpeg_markers(c.bytes, kMostScans).scans, c.scans) << c.name;
}

TEST(JpegMarkers, AJpegCutShortIsReadAsFarAsItGoes) {
  const std::string progressive = with_last_scan_repeated(grainy_jpeg(64, 64, {.progressive = true}), 20);
  const int whole = read_jpeg_markers(progressive, kMostScans).scans;
  int before = 0;
  // Cut at every length around the headers, and at steps through the scans: never more than the whole,
  // never fewer than a shorter cut found.
  for (std::size_t length = 0; length <= progressive.size(); length += length < 1024 ? 1 : 97) {
    const int scans = read_jpeg_markers(progressive.substr(0, length), kMostScans).scans;
    EXPECT_LE(scans, whole) << length;
    EXPECT_GE(scans, before) << length;
    before = scans;
  }
  EXPECT_GT(before, 0);
}

TEST(JpegMarkers, ExifSegmentsAfterTheFirstAreFoundAndTakenOut) {
  const std::string jpeg = grainy_jpeg(64, 64);
  constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
  const std::string xmp_body(kXmp, sizeof kXmp - 1);
  const std::string xmp = std::string("\xff\xe1\x00", 3) + static_cast<char>(xmp_body.size() + 2) + xmp_body;
  const std::string first = exif_segment(6);
  std::string later;
  for (int i = 0; i < 100; ++i) later += exif_segment(3, true);
  const std::string many = with_segments_first(jpeg, xmp + first + later);

  const auto found = read_jpeg_markers(many, kMostScans);
  EXPECT_EQ(found.scans, 1);
  ASSERT_EQ(found.later_exif.size(), 100u);
  EXPECT_EQ(found.later_exif.front().first, 2 + xmp.size() + first.size());
  for (const auto& [offset, length] : found.later_exif) {
    EXPECT_EQ(length, exif_segment(3, true).size());
    EXPECT_EQ(many.substr(offset, 2), "\xff\xe1");
  }
  // The first block stays, and XMP, which is no Exif, with it.
  EXPECT_EQ(without_segments(many, found.later_exif), with_segments_first(jpeg, xmp + first));
  EXPECT_TRUE(read_jpeg_markers(with_segments_first(jpeg, xmp + first), kMostScans).later_exif.empty());
  EXPECT_EQ(without_segments(jpeg, {}), jpeg);
}

}  // namespace
