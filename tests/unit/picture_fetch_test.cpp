#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/picture_fetch.h"

namespace {

using tarvo::pictures::check_picture_url;
using tarvo::pictures::fetch_picture;
using tarvo::pictures::picture_transport;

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

// A loopback HTTP server that answers each path with a fixed reply and keeps the requests it saw.
class PictureServer {
 public:
  explicit PictureServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PictureServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const auto path_start = request.find(' ') + 1;
      const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const auto reply = replies_.find(path);
      const std::string answer = reply == replies_.end() ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
                                                         : reply->second;
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(client);
    }
  }

  std::map<std::string, std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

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

TEST(PictureFetch, AnAddressThatIsRefusedIsNeverRequested) {
  PictureServer server({});
  const std::string url = server.url("/a.png");
  const std::string with_credentials = "http://user:pw@" + url.substr(std::string("http://").size());
  EXPECT_FALSE(fetch_picture(with_credentials, picture_transport()).has_value());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
