#include "src/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace tarvo::launcher {

namespace {

struct FileActions {
  posix_spawn_file_actions_t actions{};
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes{};
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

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

  FileActions fa;
  // The child's copies lose close-on-exec through dup2; the originals close at exec.
  if (int err = posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return failed(err);
  if (int err = posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, STDOUT_FILENO)) return failed(err);
  if (int err = posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, STDERR_FILENO)) return failed(err);

  // The program starts as from a shell, not with what the host's threads ignore or block
  // (a host that ignores SIGPIPE would otherwise hand that on to every program it starts).
  SpawnAttributes sa;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (int err = posix_spawnattr_setsigdefault(&sa.attributes, &all)) return failed(err);
  if (int err = posix_spawnattr_setsigmask(&sa.attributes, &none)) return failed(err);
  // A session of its own: the program is nobody's job, so closing the terminal the host was
  // started from (a hang-up to the host's session) does not end it.
  if (int err =
          posix_spawnattr_setflags(&sa.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID))
    return failed(err);

  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a failed exec (missing file, no permission, a folder) as its result.
  if (int err = posix_spawnp(&pid, program.c_str(), &fa.actions, &sa.attributes, argv, environ)) return failed(err);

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
