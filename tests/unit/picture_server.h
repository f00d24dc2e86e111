#pragma once

// A loopback HTTP server for picture reads: each path has a fixed reply, sent whole, cut short and held
// silent, or never sent; every connection is served on a thread of its own, all of them sharing one link of
// a given speed when asked. The server keeps the requests it saw.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::testing {

struct PictureReply {
  // The status line, headers and body as sent. Empty: the connection is held open and never answered, as
  // a stalled server would.
  std::string text;
  // Only this many bytes of `text` are sent, then the connection is held open and silent.
  std::size_t stall_after = std::string::npos;

  PictureReply(std::string whole) : text(std::move(whole)) {}  // NOLINT: a plain reply reads as its text
  PictureReply(const char* whole) : text(whole) {}             // NOLINT
  PictureReply(std::string whole, std::size_t sent) : text(std::move(whole)), stall_after(sent) {}
};

using PictureReplies = std::map<std::string, PictureReply>;

class PictureServer {
 public:
  // "{self}" in a reply stands for the server's own host and port, for redirects back to it.
  // `bytes_per_second`, when not zero, is the speed of the one link every connection shares.
  explicit PictureServer(PictureReplies replies, std::size_t bytes_per_second = 0)
      : replies_(std::move(replies)), bytes_per_second_(bytes_per_second) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 256);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (auto& [path, reply] : replies_)
      for (auto at = reply.text.find(kSelf); at != std::string::npos; at = reply.text.find(kSelf, at))
        reply.text.replace(at, kSelf.size(), authority());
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
  // How many requests asked for the path.
  std::size_t asked(const std::string& path) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(
        requests_, [&](const std::string& request) { return request.starts_with("GET " + path + " "); }));
  }
  // Connections being answered or held now.
  std::size_t open_now() {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

  // Stops answering and closes every connection it holds: their readers see the end at once.
  void stop() {
    if (listener_ < 0) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const int client : clients_) shutdown(client, SHUT_RDWR);
    }
    stopped_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    listener_ = -1;
    for (auto& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  static constexpr std::string_view kSelf = "{self}";
  static constexpr std::size_t kChunk = 4096;

  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(client);
        return;
      }
      clients_.push_back(client);
      workers_.emplace_back([this, client] { answer(client); });
    }
  }

  // Waits for this chunk's turn on the shared link.
  void pace(std::size_t bytes) {
    if (bytes_per_second_ == 0) return;
    std::chrono::steady_clock::time_point start;
    {
      std::lock_guard lock(mutex_);
      start = std::max(std::chrono::steady_clock::now(), link_free_);
      link_free_ = start + std::chrono::microseconds(bytes * 1'000'000 / bytes_per_second_);
    }
    std::this_thread::sleep_until(start);
  }

  void answer(int client) {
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
    const PictureReply fallback("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    const PictureReply& chosen = reply == replies_.end() ? fallback : reply->second;
    const std::size_t whole = std::min(chosen.text.size(), chosen.stall_after);
    for (std::size_t sent = 0; sent < whole;) {
      const std::size_t chunk = std::min(kChunk, whole - sent);
      pace(chunk);
      const ssize_t n = send(client, chosen.text.data() + sent, chunk, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::unique_lock lock(mutex_);
    if (chosen.text.empty() || whole < chosen.text.size()) stopped_.wait(lock, [this] { return stopping_; });
    std::erase(clients_, client);
    close(client);
  }

  PictureReplies replies_;
  const std::size_t bytes_per_second_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;  // touched by the accepting thread until it has ended
  std::chrono::steady_clock::time_point link_free_{};
  std::thread thread_;
};

}  // namespace tarvo::testing
