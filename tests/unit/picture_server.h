#pragma once

// A loopback HTTP server for picture reads: each path has a fixed reply, and the server keeps the
// requests it saw.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::testing {

class PictureServer {
 public:
  // An empty reply holds the connection open and never answers, as a stalled server would. "{self}"
  // in a reply stands for the server's own host and port, for redirects back to it.
  explicit PictureServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 64);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (auto& [path, reply] : replies_)
      for (auto at = reply.find(kSelf); at != std::string::npos; at = reply.find(kSelf, at))
        reply.replace(at, kSelf.size(), authority());
    thread_ = std::thread([this] { serve(); });
  }
  ~PictureServer() { stop(); }
  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Stops answering and closes every connection it holds: their readers see the end at once.
  void stop() {
    if (listener_ < 0) return;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    listener_ = -1;
    for (const int client : held_) close(client);
    held_.clear();
  }

 private:
  static constexpr std::string_view kSelf = "{self}";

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
      if (reply != replies_.end() && reply->second.empty()) {
        held_.push_back(client);
        continue;
      }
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
  std::vector<int> held_;  // the serving thread's alone until it has ended
  std::thread thread_;
};

}  // namespace tarvo::testing
