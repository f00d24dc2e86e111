// The picture decoder: started once by the host, ahead of the pictures, it loads its libraries, seals itself
// and then forks a child for each picture the host gives it (the form is in protocol.h). The child sets the
// picture's limits on itself and a stricter seal before it reads a byte of the picture, so a picture made
// to cost gigabytes or minutes, or to take the decoder over, costs that child alone.
//
// A child per picture rather than one process that decodes one picture after another: a fork of the started
// decoder costs about a millisecond beside the 120-150 ms of loading the libraries, and it keeps what the
// previous decode did (a heap it fragmented, a library's state it damaged, another picture's pixels) out of
// the next one, and the limits per picture exact, the CPU time counted from zero each time.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>
// After vips.h, which it needs before it.
#include <vips/vector.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// A picture's child: limited, sealed, then the picture. Never returns.
[[noreturn]] void decode_picture(DecoderSeal& seal, const DecodeRequest& request, int in, int out, pid_t decoder) {
  const auto answer = [&]() -> tarvo::Expected<Copy> {
    if (auto limited = limit_this_process({request.memory_bytes, request.cpu_seconds}); !limited)
      return std::unexpected(limited.error());
    // A decoder that ended before the child was tied to it would leave the child to spend unwatched.
    if (getppid() != decoder) _exit(1);
    if (auto sealed = seal.seal_picture(); !sealed) return std::unexpected(sealed.error());
    std::string bytes;
    if (!read_input(in, bytes)) return tarvo::failure("the picture could not be read from the host");
    close(in);
    if (bytes.size() > kMaxPictureBytes)
      return tarvo::failure("the picture is larger than the limit of " + std::to_string(kMaxPictureBytes) + " bytes");
#if TARVO_DECODER_SEAL_TEST
    if (auto reached = reach_out(bytes)) return tarvo::failure(*reached);
#endif
    return decode_copy(bytes, request.box);
  }();
  _exit(write_all(out, answer_text(answer)) ? 0 : 1);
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

bool tell_host(const ChildEnding& ending) {
  const std::string text = ending_message(ending);
  ssize_t n;
  while ((n = send(kHost, text.data(), text.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "%s takes no arguments: the host starts it and gives it pictures\n", argv[0]);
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
  if (auto restricted = restrict_this_decoder(); !restricted) {
    std::fprintf(stderr, "%s\n", restricted.error().c_str());
    return 3;
  }
  if (auto started = start_decoding(argv[0]); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 3;
  }
  // Orc would make its vector code at run time, in memory the seal lets no code run from.
  vips_vector_set_enabled(FALSE);
  auto seal = DecoderSeal::prepare();
  if (!seal) {
    std::fprintf(stderr, "%s\n", seal.error().c_str());
    return 3;
  }
  if (auto sealed = seal->seal_decoder(); !sealed) {
    std::fprintf(stderr, "%s\n", sealed.error().c_str());
    return 3;
  }

  while (auto received = receive()) {
    if (!received->request) {
      if (received->in >= 0) close(received->in);
      if (received->out >= 0) close(received->out);
      if (!tell_host({.started = false, .status = EINVAL})) return 1;
      continue;
    }
    const pid_t decoder = getpid();
    const pid_t child = fork();
    if (child == 0) {
      close(kHost);
      decode_picture(*seal, *received->request, received->in, received->out, decoder);
    }
    const int fork_error = errno;
    close(received->in);
    close(received->out);
    if (child < 0) {
      if (!tell_host({.started = false, .status = fork_error})) return 1;
      continue;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto microseconds = [](const timeval& t) {
      return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(t.tv_usec);
    };
    if (!tell_host({.status = status, .cpu_microseconds = microseconds(usage.ru_utime) + microseconds(usage.ru_stime)}))
      return 1;
  }
  return 0;
}
