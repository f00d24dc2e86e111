// The picture decoder: one picture from someone else in on standard input, the copy the page may show out on
// standard output (the form is in protocol.h). It runs as a process of its own under limits it sets on itself
// before it reads the picture, so a picture made to cost gigabytes or minutes costs this process alone.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "src/pictures/decoder/decode.h"
#include "src/pictures/decoder/limits.h"
#include "src/pictures/decoder/protocol.h"

namespace {

using namespace tarvo::pictures;

template <class T>
bool read_number(const char* text, T& value) {
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole input up to one byte past the cap, which tells a picture that is too large.
bool read_input(std::string& bytes) {
  char buffer[64 * 1024];
  while (bytes.size() <= kMaxPictureBytes) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int refuse(const std::string& why) {
  std::string line = why;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return write_all(std::string(kRefusedWord) + " " + line + "\n") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Box box;
  DecoderLimits limits;
  if (argc != 5 || !read_number(argv[1], box.width) || !read_number(argv[2], box.height) ||
      !read_number(argv[3], limits.memory_bytes) || !read_number(argv[4], limits.cpu_seconds) || box.width < 1 ||
      box.height < 1 || box.width > kMaxBoxSide || box.height > kMaxBoxSide || limits.memory_bytes == 0 ||
      limits.cpu_seconds == 0) {
    std::fprintf(stderr, "usage: %s <box width> <box height> <memory bytes> <cpu seconds> < picture\n", argv[0]);
    return 2;
  }
  if (auto limited = limit_this_process(limits); !limited) return refuse(limited.error());

  std::string bytes;
  if (!read_input(bytes)) return refuse("the picture could not be read from the host");
  if (bytes.size() > kMaxPictureBytes)
    return refuse("the picture is larger than the limit of " + std::to_string(kMaxPictureBytes) + " bytes");
  if (auto started = start_decoding(argv[0]); !started) return refuse(started.error());

  const auto copy = decode_copy(bytes, box);
  if (!copy) return refuse(copy.error());
  const std::string line = std::string(kCopyWord) + " " + copy->type + " " + std::to_string(copy->width) + " " +
                           std::to_string(copy->height) + " " + std::to_string(copy->frames) + "\n";
  return write_all(line) && write_all(copy->bytes) ? 0 : 1;
}
