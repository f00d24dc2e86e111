// The picture decoder: started by the host ahead of the pictures, it loads its libraries, seals itself and then
// decodes the pictures the host gives it one after another (the form is in protocol.h), each under the limits
// of one picture, so a picture made to cost gigabytes or minutes costs this process and that picture alone.
//
// One process for picture after picture rather than a child forked for each: measured on the machines this
// runs on, a fork of the started decoder and the first decode in the fresh child (its copies of the pages it
// writes, the libraries' first-use set-up again each time) cost 25-35 ms of CPU a picture, where a decode in the
// started process costs 3-5 ms; a rail of 30 photo icons then took twice Chromium's time and more CPU than the
// engine used to spend on it. What one picture leaves behind is bounded all the same: the memory limit holds
// for the process, each picture gets its own CPU time, and the host replaces a decoder that a picture ended.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vips/vips.h>
// After vips.h, which it needs before it.
#include <vips/vector.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "src/pictures/decoder/decode.h"
#include "src/pictures/decoder/limits.h"
#include "src/pictures/decoder/protocol.h"
#include "src/pictures/decoder/seal.h"

namespace {

using namespace tarvo::pictures;

constexpr int kHost = STDIN_FILENO;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole input up to one byte past the cap, which tells a picture that is too large.
bool read_input(int fd, std::string& bytes) {
  char buffer[64 * 1024];
  while (bytes.size() <= kMaxPictureBytes) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

#if TARVO_DECODER_SEAL_TEST
// The test build's decoder reaches past its seal when a picture asks it to, as one a picture took over
// would; the seal ends it there. Were it to go on, its answer says so. A picture may also ask it to spin,
// as one made to cost minutes would, until a limit or someone ends it.
std::optional<std::string> reach_out(std::string_view picture) {
  if (picture.find("spin until stopped") != std::string_view::npos)
    for (volatile unsigned long turn = 0;; turn = turn + 1) {
    }
  if (picture.find("reach for a file") != std::string_view::npos && open("/etc/hostname", O_RDONLY | O_CLOEXEC) >= 0)
    return "the decoder opened a file past its seal";
  if (picture.find("reach for a socket") != std::string_view::npos && socket(AF_INET, SOCK_STREAM, 0) >= 0)
    return "the decoder made a socket past its seal";
  return std::nullopt;
}
#endif

// One picture, in this process: its answer is written to `out`, which is closed. The soft CPU limit is set
// `seconds` past what the decoder has spent so far, so the kernel ends a picture that spends more (SIGXCPU).
void decode_picture(const DecodeRequest& request, int in, int out, unsigned seconds) {
  const auto answer = [&]() -> tarvo::Expected<Copy> {
    if (auto limited = limit_cpu_from_now(seconds); !limited) return std::unexpected(limited.error());
    std::string bytes;
    if (!read_input(in, bytes)) return tarvo::failure("the picture could not be read from the host");
    if (bytes.size() > kMaxPictureBytes)
      return tarvo::failure("the picture is larger than the limit of " + std::to_string(kMaxPictureBytes) + " bytes");
#if TARVO_DECODER_SEAL_TEST
    if (auto reached = reach_out(bytes)) return tarvo::failure(*reached);
#endif
    return decode_copy(bytes, request.box);
  }();
  close(in);
  (void)write_all(out, answer_text(answer));
  close(out);
  // What the picture took goes back to the system before the next one.
  malloc_trim(0);
}

// The next request from the host and its two descriptors; nothing once the host has closed the socket.
struct Received {
  std::optional<DecodeRequest> request;
  int in = -1;
  int out = -1;
};
std::optional<Received> receive() {
  char text[kMaxMessageBytes];
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  iovec io{text, sizeof text};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(kHost, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return std::nullopt;
  Received received;
  std::array<int, 2> fds{-1, -1};
  std::size_t count = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t here = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const int* given = reinterpret_cast<const int*>(CMSG_DATA(c));
    for (std::size_t i = 0; i < here; ++i) {
      if (count < fds.size())
        fds[count++] = given[i];
      else
        close(given[i]);
    }
  }
  if (count == 2 && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
    received.request = read_request(std::string_view(text, static_cast<std::size_t>(n)));
    received.in = fds[0];
    received.out = fds[1];
  } else {
    for (std::size_t i = 0; i < count; ++i) close(fds[i]);
  }
  return received;
}

bool tell_host(const DecodeEnding& ending) {
  const std::string text = ending_message(ending);
  ssize_t n;
  while ((n = send(kHost, text.data(), text.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(text.size());
}

std::uint64_t cpu_microseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto micro = [](const timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(t.tv_usec);
  };
  return micro(usage.ru_utime) + micro(usage.ru_stime);
}

template <class T>
bool read_number(const char* text, T& value) {
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  DecoderLimits limits;
  if (argc != 3 || !read_number(argv[1], limits.memory_bytes) || !read_number(argv[2], limits.cpu_seconds) ||
      limits.memory_bytes == 0 || limits.cpu_seconds == 0) {
    std::fprintf(stderr, "usage: %s <memory bytes> <cpu seconds>, started by the host, which gives it pictures\n",
                 argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Its standard error goes nowhere; left to itself GLib would first ask the system what that stream is
  // (a journal's socket?), a question the seal does not let it ask.
  g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr,
                        nullptr);
  // libvips loads its optional modules (PDF, HEIF, slides, JPEG XL, ImageMagick: some thirty libraries more)
  // from a folder under VIPSHOME when that is set; under a path that can be no folder, it finds none. The
  // host starts the decoder with an empty environment, so this is the only variable it has.
  setenv("VIPSHOME", "/dev/null/no-modules", 1);
  // A colour profile's reader asks for the local time; without TZ glibc reads /etc/localtime at each ask,
  // which the seal forbids. Pictures keep no dates, so the decoder's zone is UTC, set here once.
  setenv("TZ", "UTC0", 1);
  tzset();
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 3;
  };
  if (auto restricted = restrict_this_decoder(); !restricted) return fail(restricted.error());
  if (auto limited = limit_this_process(limits); !limited) return fail(limited.error());
  if (auto started = start_decoding(argv[0]); !started) return fail(started.error());
  // Orc would make its vector code at run time, in memory the seal lets no code run from.
  vips_vector_set_enabled(FALSE);
  if (auto sealed = seal_decoder(); !sealed) return fail(sealed.error());

  while (auto received = receive()) {
    if (!received->request) {
      if (received->in >= 0) close(received->in);
      if (received->out >= 0) close(received->out);
      if (!tell_host({.started = false, .status = EINVAL})) return 1;
      continue;
    }
    const auto before = cpu_microseconds();
    decode_picture(*received->request, received->in, received->out, limits.cpu_seconds);
    if (!tell_host({.status = 0, .cpu_microseconds = cpu_microseconds() - before})) return 1;
  }
  return 0;
}
