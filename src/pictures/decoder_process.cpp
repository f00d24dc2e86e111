#include "src/pictures/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/facilities/base_directories.h"

extern char** environ;

namespace tarvo::pictures {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// While the picture is written, a decoder that has gone makes the write fail with EPIPE rather than raise
// SIGPIPE, whose default would end the host; a SIGPIPE this thread raised meanwhile is taken back.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    const timespec none{};
    while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t before_;
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The decoder's answer: the first line, then the copy's bytes.
PictureOutcome<Copy> read_answer(const std::string& out) {
  const auto end = out.find('\n');
  if (end == std::string::npos) return refused("the picture's decoder gave no answer");
  const std::string_view line(out.data(), end);
  const std::string refused_prefix = std::string(kRefusedWord) + " ";
  if (line.starts_with(refused_prefix)) return refused(std::string(line.substr(refused_prefix.size())));
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= line.size();) {
    const auto next = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, next - at));
    at = next + 1;
  }
  Copy copy;
  const auto number = [](std::string_view text, int& value) {
    const auto [tail, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && tail == text.data() + text.size() && value > 0;
  };
  if (words.size() != 5 || words[0] != kCopyWord || (words[1] != "image/png" && words[1] != "image/webp") ||
      !number(words[2], copy.width) || !number(words[3], copy.height) || !number(words[4], copy.frames))
    return refused("the picture's decoder gave an answer the host cannot read");
  copy.type = std::string(words[1]);
  copy.bytes = out.substr(end + 1);
  return copy;
}

}  // namespace

std::filesystem::path decoder_beside_executable() { return platform::executable_dir() / kDecoderProgram; }

bool RunningDecoders::add(pid_t pid) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (closing_) return false;
  pids_.insert(pid);
  return true;
}

void RunningDecoders::remove(pid_t pid) {
  std::lock_guard<std::mutex> hold(mutex_);
  pids_.erase(pid);
}

void RunningDecoders::end_all() {
  std::lock_guard<std::mutex> hold(mutex_);
  closing_ = true;
  // Each is still this process's child, unreaped: its number is not anyone else's yet.
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
}

PictureOutcome<Copy> run_decoder(const DecoderSettings& settings, std::string_view bytes, Box box,
                                 RunningDecoders* running) {
  Pipe input;
  Pipe output;
  if (!input.open() || !output.open()) return passing("the picture's decoder could not be started: no pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  // Its complaints about a picture are no business of the host's log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing of the host's (sockets, the database) reaches it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string program = settings.program.string();
  std::vector<std::string> args = {program, std::to_string(box.width), std::to_string(box.height),
                                   std::to_string(settings.memory_bytes), std::to_string(settings.cpu_seconds)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The decoder starts with the default signal handling and nothing blocked, whatever this thread holds.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const PipeSignalHeld held;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    // No process to spare is a passing state; a decoder missing from the installation is not.
    if (spawned == EAGAIN || spawned == ENOMEM) return passing("the picture's decoder could not be started now");
    return refused("the picture's decoder could not be started: " + std::string(std::strerror(spawned)));
  }
  close_fd(input.read);
  close_fd(output.write);
  fcntl(input.write, F_SETFL, O_NONBLOCK);
  if (running && !running->add(pid)) kill(pid, SIGKILL);

  // The picture goes in while the answer comes out, each as far as its pipe takes it, until the wall time.
  const auto deadline = std::chrono::steady_clock::now() + settings.wall;
  std::string out;
  std::size_t written = 0;
  bool timed_out = false;
  bool overflowed = false;
  while (output.read >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{output.read, POLLIN, 0}, {input.write, POLLOUT, 0}};
    const int count = input.write >= 0 ? 2 : 1;
    if (poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(input.write, bytes.data() + written, bytes.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == bytes.size()) close_fd(input.write);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[64 * 1024];
      const ssize_t n = read(output.read, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        close_fd(output.read);
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
      if (out.size() > settings.max_copy_bytes + 256) {
        overflowed = true;
        break;
      }
    }
  }
  close_fd(input.write);
  if (timed_out || overflowed) kill(pid, SIGKILL);
  if (running) running->remove(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (timed_out)
    return refused("the picture was not decoded within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.wall).count()) +
                   " seconds");
  if (overflowed)
    return refused("the picture's copy is larger than " + std::to_string(settings.max_copy_bytes) + " bytes");
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU || signal == SIGKILL)
      return refused("the picture took more than the decoder's " + std::to_string(settings.cpu_seconds) +
                     " seconds of CPU time");
    return refused("the picture's decoder ended on it (" + std::string(strsignal(signal)) + ")");
  }
  auto answer = read_answer(out);
  if (!answer && WIFEXITED(status) && WEXITSTATUS(status) != 0 && out.empty())
    return refused("the picture's decoder failed on it (exit code " + std::to_string(WEXITSTATUS(status)) + ")");
  return answer;
}

}  // namespace tarvo::pictures
