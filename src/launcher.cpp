#include "src/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace tarvo::launcher {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

host::Outcome failed(int err) { return failure(std::string("launch failed: ") + std::strerror(err)); }

// Reads until every holder of the pipe's write end has closed it, so a chatty program never
// blocks on a full pipe.
void drain(int fd) {
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
}

}  // namespace

host::Outcome launch_app(std::string_view path) {
  // The path reaches the system as a C string: an embedded NUL would silently name another program.
  if (path.find('\0') != std::string_view::npos) return failure("launch failed: path contains a NUL byte");
  const std::string program(path);

  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed(errno);
  Fd read_end(out_pipe[0]);
  Fd write_end(out_pipe[1]);

  platform::ChildStart start{.program = program, .search_path = true};
  // The child's copies of the pipe lose close-on-exec through dup2; the originals close at exec.
  start.streams = {platform::ChildStream::nothing(), platform::ChildStream::from(write_end.fd),
                   platform::ChildStream::from(write_end.fd)};
  start.close_others = false;
  // A session of its own: the program is nobody's job, so closing the terminal the host was
  // started from (a hang-up to the host's session) does not end it.
  start.new_session = true;
  const auto started = platform::start_child(start);
  if (!started) return failed(started.error().error);
  const pid_t pid = *started;

  ::close(write_end.release());  // only the child holds the write end now, so EOF comes when it is done
  std::thread(drain, read_end.release()).detach();
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return host::Outcome(nullptr);
}

}  // namespace tarvo::launcher
