#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/pictures/copy_check.h"
#include "support/picture_writers.h"

namespace {

using tarvo::pictures::Box;
using tarvo::pictures::check_copy;
using tarvo::pictures::Copy;
using namespace tarvo::testing;

TEST(CopyCheck, OnlyACopyThatIsWhatItsDecoderAnnouncedAndFitsItsBoxGoesOn) {
  const std::string png = halves(64, 32, ".png");
  const std::string lossy_webp = halves(64, 32, ".webp");
  const std::string moving_webp = animation(32, 32, 3, ".webp");
  const std::string jpeg = halves(64, 32, ".jpg");
  struct Case {
    std::string name;
    Copy copy;
    Box box;
    std::string reason;  // empty: it goes on
  };
  const std::vector<Case> cases = {
      {"a PNG", {"image/png", 64, 32, 1, png}, {64, 64}, ""},
      {"a lossy WebP", {"image/webp", 64, 32, 1, lossy_webp}, {64, 32}, ""},
      {"an animated WebP", {"image/webp", 32, 32, 3, moving_webp}, {32, 32}, ""},
      {"a JPEG called a PNG", {"image/png", 64, 32, 1, jpeg}, {64, 64}, "is not the image/png it announced"},
      {"a PNG called a WebP", {"image/webp", 64, 32, 1, png}, {64, 64}, "is not the image/webp it announced"},
      {"a type the host does not pass on", {"image/jpeg", 64, 32, 1, jpeg}, {64, 64}, "of a type the host"},
      {"a PNG cut short", {"image/png", 64, 32, 1, png.substr(0, 20)}, {64, 64}, "is not the image/png"},
      {"nothing at all", {"image/png", 64, 32, 1, ""}, {64, 64}, "is not the image/png"},
      {"a PNG of another size",
       {"image/png", 32, 32, 1, png},
       {64, 64},
       "announced a copy of 32 x 32 and gave one of 64 x 32"},
      {"a WebP of another size",
       {"image/webp", 32, 32, 3, lossy_webp},
       {64, 64},
       "announced a copy of 32 x 32 and gave one of 64 x 32"},
      {"wider than its box", {"image/png", 64, 32, 1, png}, {63, 64}, "larger than its box of 63 x 64"},
      {"taller than its box", {"image/png", 64, 32, 1, png}, {64, 31}, "larger than its box of 64 x 31"},
  };
  for (const auto& c : cases) {
    const auto checked = check_copy(c.copy, c.box);
    if (c.reason.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_NE(checked.error().find(c.reason), std::string::npos) << c.name << ": " << checked.error();
  }
}

TEST(CopyCheck, ALosslessWebPIsReadFromItsOwnHeader) {
  // The lossless header by hand: 14 bits each of width - 1 and height - 1 after the 0x2f signature.
  std::string webp("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f", 21);
  const std::uint32_t bits = (99u) | (49u << 14);
  for (int i = 0; i < 4; ++i) webp.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  webp.append(9, '\0');
  EXPECT_TRUE(check_copy({"image/webp", 100, 50, 1, webp}, {100, 100}).has_value());
  const auto other = check_copy({"image/webp", 100, 51, 1, webp}, {100, 100});
  ASSERT_FALSE(other.has_value());
  EXPECT_NE(other.error().find("gave one of 100 x 50"), std::string::npos) << other.error();
}

}  // namespace
