#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/pictures/addresses.h"

namespace {

using tarvo::pictures::check_picture_url;
using tarvo::pictures::data_url_bytes;
using tarvo::pictures::kMaxPictureBytes;
using tarvo::pictures::kMaxPictureUrlBytes;
using tarvo::pictures::picture_origin;
using tarvo::pictures::retry_after_seconds;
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
      // The client would read these from a host named "x", or from none at all.
      {"http:///x", false},
      {"https:///pictures.example/a.png", false},
      {"http:////x", false},
      {"http://?x", false},
      {"http://#x", false},
      {"http://\\x/a.png", false},
      {"http://pictures.example/" + std::string(kMaxPictureUrlBytes - 24, 'a'), true},
      {"http://pictures.example/" + std::string(kMaxPictureUrlBytes - 23, 'a'), false},
      {"http://pictures.example/" + std::string(1024 * 1024, 'a'), false},
      {"http://" + std::string(1024 * 1024, 'a') + ".example/a.png", false},
      {"http://a b.example/a.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_picture_url(c.url).has_value(), c.read) << c.url.substr(0, 60);
}

TEST(PictureFetch, AnAddressIsReadFromItsSchemeHostAndPort) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://Pictures.Example/a.png", "http://pictures.example:80"},
      {"https://pictures.example/a.png?size=64", "https://pictures.example:443"},
      {"http://127.0.0.1:3001/static/a.png", "http://127.0.0.1:3001"},
      {"https://pictures.example:8443/a.png", "https://pictures.example:8443"},
      {"http:///x", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(picture_origin(url), origin) << url;
}

TEST(PictureFetch, RetryAfterIsReadInSecondsOrAsADateAndKeptWithinADay) {
  const std::time_t now = 1445412480;  // Wed, 21 Oct 2015 07:28:00 GMT
  struct Case {
    std::string value;
    std::optional<long> seconds;
  };
  const std::vector<Case> cases = {
      {"120", 120},
      {" 3600 ", 3600},
      {"0", 0},
      {"86400", 86400},
      {"86401", 86400},
      {"99999999999999999999999999", 86400},
      {"Wed, 21 Oct 2015 08:28:00 GMT", 3600},
      {"Wednesday, 21-Oct-15 07:29:00 GMT", 60},
      {"Wed Oct 21 07:28:30 2015", 30},
      {"Wed, 21 Oct 2015 07:00:00 GMT", 0},
      {"Sat, 21 Oct 2045 07:28:00 GMT", 86400},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after_seconds(c.value, now), c.seconds) << c.value;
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
