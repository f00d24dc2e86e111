#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "picture_server.h"
#include "src/picture_fetch.h"

namespace {

using tarvo::pictures::check_picture_url;
using tarvo::pictures::fetch_picture;
using tarvo::pictures::picture_transport;
using tarvo::testing::PictureServer;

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

// A reply whose body ends with the connection, so only the bytes themselves tell its length.
std::string closing_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + body;
}

TEST(PictureFetch, AnswersTheBodyUnderTheCapAndRefusesWhatIsLarger) {
  auto transport = picture_transport();
  transport.max_bytes = 16;
  const std::string picture = "\x89PNG\r\n\x1a\n-picture";
  PictureServer server({
      {"/small.png", closing_reply(picture)},
      {"/endless.png", closing_reply(std::string(64 * 1024, 'x'))},
      {"/announced.png", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'x')},
      {"/moved.png", "HTTP/1.1 302 Found\r\nLocation: /small.png\r\nContent-Length: 0\r\n\r\n"},
      {"/to-a-file.png", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"},
      {"/error.png", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3\r\n\r\nno!"},
  });

  const auto small = fetch_picture(server.url("/small.png"), transport);
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(*small, tarvo::OrderedJson({{"bytes", "iVBORw0KGgotcGljdHVyZQ=="}}));
  const auto moved = fetch_picture(server.url("/moved.png"), transport);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(*moved, *small);

  for (const char* path : {"/endless.png", "/announced.png"}) {
    const auto large = fetch_picture(server.url(path), transport);
    ASSERT_TRUE(large.has_value()) << path << ": " << large.error();
    EXPECT_EQ(*large, tarvo::OrderedJson({{"too_large", true}})) << path;
  }

  for (const char* path : {"/error.png", "/missing.png", "/to-a-file.png"})
    EXPECT_FALSE(fetch_picture(server.url(path), transport).has_value()) << path;
  EXPECT_EQ(fetch_picture(server.url("/error.png"), transport).error(), "the picture address answered 500");

  // Nothing of the user's goes with the request: no cookies, no credentials.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.find("Cookie:"), std::string::npos) << request;
    EXPECT_EQ(request.find("Authorization:"), std::string::npos) << request;
  }
}

std::string redirect_to(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

TEST(PictureFetch, EveryRedirectIsCheckedAsTheFirstAddressIsAndCredentialsAreNeverSent) {
  const std::string picture = "\x89PNG\r\n\x1a\n-picture";
  PictureServer target(std::map<std::string, std::string>{{"/small.png", closing_reply(picture)}});
  const std::string elsewhere = target.authority() + "/small.png";
  PictureServer server({
      {"/to-credentials.png", redirect_to("http://user:secret@" + elsewhere)},
      {"/to-credentials-here.png", redirect_to("http://user:secret@{self}/to-elsewhere.png")},
      {"/to-a-user.png", redirect_to("http://user@" + elsewhere)},
      {"/to-credentials-without-scheme.png", redirect_to("//user:secret@" + elsewhere)},
      {"/to-https-credentials.png", redirect_to("https://user:secret@" + elsewhere)},
      {"/then-credentials.png", redirect_to("/to-credentials.png")},
      {"/to-a-file.png", redirect_to("file:///etc/passwd")},
      {"/to-a-mail.png", redirect_to("mailto:someone@example.test")},
      {"/loop.png", redirect_to("/loop.png")},
      {"/to-elsewhere.png", redirect_to("http://" + elsewhere)},
  });
  const std::string refused = "a redirect of the picture address was refused: ";
  const std::string credentials = refused + "a picture address must not carry a user name or password";
  const std::string scheme = refused + "a picture is read only from an http or https address";
  // What the client cannot even resolve is refused too, in libcurl's words after ours.
  const std::string unreadable = "a redirect named an address that cannot be read: ";
  struct Case {
    std::string path;
    std::string failure;  // the whole failure text, or its start when it ends in ": "; empty: the picture is read
  };
  const std::vector<Case> cases = {
      {"/to-credentials.png", credentials},
      {"/to-credentials-here.png", credentials},
      {"/to-a-user.png", credentials},
      {"/to-credentials-without-scheme.png", credentials},
      {"/to-https-credentials.png", credentials},
      {"/then-credentials.png", credentials},
      {"/to-a-file.png", scheme},
      {"/to-a-mail.png", unreadable},
      {"/to-elsewhere.png", ""},
  };
  for (const auto& c : cases) {
    const auto answer = fetch_picture(server.url(c.path), picture_transport());
    if (c.failure.empty()) {
      EXPECT_EQ(answer.value_or(nullptr), tarvo::OrderedJson({{"bytes", "iVBORw0KGgotcGljdHVyZQ=="}})) << c.path;
    } else if (answer.has_value()) {
      ADD_FAILURE() << c.path << " was read";
    } else if (c.failure.ends_with(": ")) {
      EXPECT_TRUE(answer.error().starts_with(c.failure)) << c.path << ": " << answer.error();
      EXPECT_GT(answer.error().size(), c.failure.size()) << c.path;
    } else {
      EXPECT_EQ(answer.error(), c.failure) << c.path;
    }
  }
  // Only the clean redirect reached the other server, and nobody was sent credentials.
  EXPECT_EQ(target.requests().size(), 1u);
  auto requests = server.requests();
  for (const auto& request : target.requests()) requests.push_back(request);
  for (const auto& request : requests) EXPECT_EQ(request.find("Authorization:"), std::string::npos) << request;

  // Redirects stay bounded: ten are followed, the eleventh answer ends the read.
  EXPECT_FALSE(fetch_picture(server.url("/loop.png"), picture_transport()).has_value());
  std::size_t loops = 0;
  for (const auto& request : server.requests()) loops += request.starts_with("GET /loop.png ") ? 1 : 0;
  EXPECT_EQ(loops, 11u);
}

TEST(PictureFetch, AnAddressThatIsRefusedIsNeverRequested) {
  PictureServer server({});
  const std::string url = server.url("/a.png");
  const std::string with_credentials = "http://user:pw@" + url.substr(std::string("http://").size());
  EXPECT_FALSE(fetch_picture(with_credentials, picture_transport()).has_value());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
