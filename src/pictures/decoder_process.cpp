#include "src/pictures/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/child_process.h"
#include "platform/facilities/base_directories.h"
#include "src/pictures/copy_check.h"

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

// No process or descriptor to spare is a state that passes; anything else about a start will not.
bool passing_error(int error) { return error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE; }

std::unexpected<PictureFailure> not_started(int error, const std::string& how) {
  if (passing_error(error)) return passing("the picture's decoder could not be started now: " + how);
  return refused("the picture's decoder could not be started: " + how);
}

std::string cpu_text(const DecoderSettings& settings) {
  return "the picture took more than the decoder's " + std::to_string(settings.cpu_seconds) + " seconds of CPU time";
}

bool send_request(int socket, const std::string& text, int in, int out) {
  iovec io{const_cast<char*>(text.data()), text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {in, out};
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ssize_t n;
  while ((n = sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(text.size());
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

bool RunningDecoders::closing() {
  std::lock_guard<std::mutex> hold(mutex_);
  return closing_;
}

PictureOutcome<Copy> picture_outcome(const DecodeEnding& ending, std::string_view answer,
                                     const DecoderSettings& settings, Box box) {
  if (!ending.started) return not_started(ending.status, std::strerror(ending.status));
  const int status = ending.status;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // The hard CPU limit kills with SIGKILL, a second past the soft one's SIGXCPU.
    const bool spent = ending.cpu_microseconds >= std::uint64_t{settings.cpu_seconds} * 1'000'000;
    if (signal == SIGXCPU || (signal == SIGKILL && spent)) return refused(cpu_text(settings));
    if (signal == SIGKILL) return passing("the picture's decoder was ended from outside; try again later");
    if (signal == SIGSYS) return refused("the picture's decoder was ended by its seal");
    return refused("the picture's decoder ended on it (" + std::string(strsignal(signal)) + ")");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && answer.empty())
    return refused("the picture's decoder failed on it (exit code " + std::to_string(WEXITSTATUS(status)) + ")");
  auto copy = read_answer(answer);
  if (!copy) return copy;
  if (auto checked = check_copy(*copy, box); !checked) return refused(checked.error());
  return copy;
}

std::expected<std::unique_ptr<StartedDecoder>, PictureFailure> StartedDecoder::start(const DecoderSettings& settings,
                                                                                     RunningDecoders& running) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
    return not_started(errno, std::string("no socket: ") + std::strerror(errno));
  const int theirs = sockets[1];
  platform::ChildStart child{.program = settings.program.string(),
                            .arguments = {std::to_string(settings.memory_bytes), std::to_string(settings.cpu_seconds)}};
  // Its socket and nothing else; its complaints about a picture are no business of the host's log. No
  // variable of the host's environment reaches it.
  child.streams = {platform::ChildStream::from(theirs), platform::ChildStream::nothing(),
                   platform::ChildStream::nothing()};
  child.environment = std::vector<std::string>{};
  const auto started = platform::start_child(child);
  close(theirs);
  if (!started) {
    close(sockets[0]);
    return not_started(started.error().error, started.error().text());
  }
  std::unique_ptr<StartedDecoder> decoder(new StartedDecoder(settings, running, *started, sockets[0]));
  if (!running.add(*started)) {
    kill(*started, SIGKILL);
    return passing("the program is closing");
  }
  return decoder;
}

StartedDecoder::StartedDecoder(const DecoderSettings& settings, RunningDecoders& running, pid_t pid, int socket)
    : settings_(settings), running_(running), pid_(pid), socket_(socket) {}

StartedDecoder::~StartedDecoder() {
  close_fd(socket_);
  end();
}

void StartedDecoder::end() {
  if (reaped_) return;
  running_.remove(pid_);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

PictureFailure StartedDecoder::why_lost() {
  // Taken away from the decoder first, so the signal is one the end below cannot have sent.
  running_.remove(pid_);
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (running_.closing()) return {true, "the program is closing"};
  if (WIFSIGNALED(status_))
    return {true,
            "the picture's decoder was ended (" + std::string(strsignal(WTERMSIG(status_))) + "); try again later"};
  // A decoder that leaves of itself cannot start in this installation: it would leave again.
  return {false, "the picture's decoder could not start (exit code " +
                     std::to_string(WIFEXITED(status_) ? WEXITSTATUS(status_) : -1) + ")"};
}

StartedDecoder::Run StartedDecoder::decode(std::string_view bytes, Box box) {
  Pipe picture;
  Pipe answer;
  if (!picture.open() || !answer.open())
    return {not_started(errno, std::string("no pipe: ") + std::strerror(errno)), false, false};
  const DecodeRequest request{box};
  const PipeSignalHeld held;
  if (!send_request(socket_, request_message(request), picture.read, answer.write)) {
    end();
    return {std::unexpected(why_lost()), true, true};
  }
  close_fd(picture.read);
  close_fd(answer.write);
  fcntl(picture.write, F_SETFL, O_NONBLOCK);

  // The picture goes in while the answer comes out, each as far as its pipe takes it, and the decoder says
  // when it is done, all within the wall time.
  const auto deadline = std::chrono::steady_clock::now() + settings_.wall;
  std::string out;
  std::size_t written = 0;
  std::optional<DecodeEnding> ending;
  bool unreadable_ending = false;
  bool decoder_gone = false;
  while (answer.read >= 0 || !ending) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end();
      return {refused("the picture was not decoded within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings_.wall).count()) +
                      " seconds"),
              true, false};
    }
    pollfd fds[3] = {{ending ? -1 : socket_, POLLIN, 0}, {answer.read, POLLIN, 0}, {picture.write, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      // Nothing to wait on that would ever say more: the decoder goes, and the picture may be asked again.
      end();
      return {passing(std::string("the host could not wait for the picture's decoder: ") + std::strerror(errno)), true,
              false};
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = write(picture.write, bytes.data() + written, bytes.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == bytes.size()) close_fd(picture.write);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[64 * 1024];
      const ssize_t n = read(answer.read, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        close_fd(answer.read);
      } else {
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > settings_.max_copy_bytes + 256) {
          end();
          return {refused("the picture's copy is larger than " + std::to_string(settings_.max_copy_bytes) + " bytes"),
                  true, false};
        }
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char message[kMaxMessageBytes];
      const ssize_t n = recv(socket_, message, sizeof message, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        decoder_gone = true;
        break;
      }
      ending = read_ending(std::string_view(message, static_cast<std::size_t>(n)));
      if (!ending) {
        unreadable_ending = true;
        break;
      }
    }
  }
  if (decoder_gone) {
    // It died on this picture: a signal says how (a limit, its seal, a crash, a kill from outside); one that
    // leaves of itself before it has answered cannot start.
    const PictureFailure lost = why_lost();
    if (running_.closing() || !WIFSIGNALED(status_)) return {std::unexpected(lost), true, false};
    return {picture_outcome(DecodeEnding{.status = status_}, {}, settings_, box), true, false};
  }
  if (unreadable_ending) {
    end();
    return {refused("the picture's decoder gave an answer the host cannot read"), true, false};
  }
  return {picture_outcome(*ending, out, settings_, box), false, false};
}

}  // namespace tarvo::pictures
