#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/pictures/addresses.h"

namespace {

using tarvo::pictures::check_picture_url;
using tarvo::pictures::data_url_bytes;
using tarvo::pictures::kMaxPictureBytes;
using tarvo::pictures::status_failure;

TEST(PictureFetch, ReadsOnlyHttpAddressesWithAHostAndNoCredentials) {
  struct Case {
    std::string url;
    bool read;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3001/static/banners/aurora.png", true},
      {"https://pictures.example/a.png?size=64#top", true},
      {"HTTP://pictures.example/a.png", false},
      {"file:///etc/passwd", false},
      {"ftp://pictures.example/a.png", false},
      {"data:image/png;base64,AAAA", false},
      {"http://user:secret@pictures.example/a.png", false},
      {"http://user@pictures.example/a.png", false},
      {"http://", false},
      {std::string("http://pictures.example/a\0.png", 31), false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_picture_url(c.url).has_value(), c.read) << c.url;
}

TEST(PictureFetch, AnAnswerThatMayChangeIsPassingAndAnyOtherFailureIsARefusal) {
  struct Case {
    long status;
    const char* kind;  // "shown", "passing" or "refused"
  };
  const std::vector<Case> cases = {
      {200, "shown"},   {204, "shown"},   {299, "shown"},   {408, "passing"}, {429, "passing"}, {500, "passing"},
      {502, "passing"}, {503, "passing"}, {599, "passing"}, {304, "refused"}, {400, "refused"}, {401, "refused"},
      {403, "refused"}, {404, "refused"}, {410, "refused"}, {451, "refused"}, {199, "refused"}, {600, "refused"},
  };
  for (const auto& c : cases) {
    const auto failure = status_failure(c.status);
    const std::string kind = !failure ? "shown" : failure->passing ? "passing" : "refused";
    EXPECT_EQ(kind, c.kind) << c.status;
    if (failure) EXPECT_EQ(failure->text, "the picture address answered " + std::to_string(c.status));
  }
}

TEST(PictureFetch, DataUrlsGiveTheirBytesOnlyInBase64AndUnderTheCap) {
  struct Case {
    std::string url;
    std::string bytes;  // empty: refused
  };
  const std::string over(kMaxPictureBytes / 3 * 4 + 8, 'A');
  const std::vector<Case> cases = {
      {"data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"data:;base64,iVBORw0KGgo", "\x89PNG\r\n\x1a\n"},  // padding left out
      {"data:image/gif;BASE64,R0lG\nODlh", "GIF89a"},     // the marker in any case, lines broken
      {"data:image/svg+xml,<svg/>", ""},
      {"data:image/svg+xml;utf8,<svg/>", ""},
      {"data:image/png;base64", ""},
      {"data:image/png;base64,@@@@", ""},
      {"data:image/png;base64," + over, ""},
  };
  for (const auto& c : cases) {
    const auto bytes = data_url_bytes(c.url);
    if (c.bytes.empty()) {
      ASSERT_FALSE(bytes.has_value()) << c.url.substr(0, 40);
      EXPECT_FALSE(bytes.error().passing) << c.url.substr(0, 40);
    } else {
      ASSERT_TRUE(bytes.has_value()) << c.url << ": " << bytes.error().text;
      EXPECT_EQ(*bytes, c.bytes) << c.url;
    }
  }
}

}  // namespace
