#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/child_process.h"

namespace {

using tarvo::platform::ChildStart;
using tarvo::platform::ChildStream;
using tarvo::platform::start_child;

// Runs the child with its output on a pipe: what it wrote, and how it ended.
struct Ran {
  std::string out;
  int status = -1;
};
Ran run(ChildStart start) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  start.streams[1] = ChildStream::from(fds[1]);
  const auto pid = start_child(start);
  close(fds[1]);
  Ran ran;
  if (!pid) {
    close(fds[0]);
    ADD_FAILURE() << pid.error().text();
    return ran;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(*pid, &ran.status, 0);
  return ran;
}

// A shell script as the child: sh -c <script> <arguments...>.
ChildStart shell(const std::string& script, std::vector<std::string> more = {}) {
  ChildStart start{.program = "/bin/sh", .arguments = {"-c", script}};
  start.arguments.insert(start.arguments.end(), more.begin(), more.end());
  return start;
}

TEST(ChildProcess, TheChildGetsItsArgumentsStreamsAndEnvironmentAndNothingElse) {
  // A descriptor of this process without close-on-exec, as a library might leave one.
  const int stray = fcntl(STDERR_FILENO, F_DUPFD, 50);
  ASSERT_GE(stray, 50);
  ChildStart start =
      shell("printf '%s|' \"$0\" \"$1\"; env | grep -c . ; ls /proc/self/fd; read line; echo \"[$line]\"",
            {"first", "second word"});
  start.streams[0] = ChildStream::nothing();
  start.environment = std::vector<std::string>{"ONLY=this"};
  auto ran = run(start);
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.status;
  // sh adds PWD (and perhaps more) of its own; the host's variables are not there.
  EXPECT_TRUE(ran.out.starts_with("first|second word|")) << ran.out;
  EXPECT_EQ(ran.out.find("\n" + std::to_string(stray) + "\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("[]"), std::string::npos) << "standard input was not at its end: " << ran.out;

  ChildStart printing_env = shell("env");
  printing_env.environment = std::vector<std::string>{"ONLY=this"};
  const auto env = run(printing_env).out;
  EXPECT_NE(env.find("ONLY=this"), std::string::npos) << env;
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;

  // Asked to keep them, the child holds this process's descriptors.
  ChildStart keeping = shell("ls /proc/self/fd");
  keeping.close_others = false;
  EXPECT_NE(run(keeping).out.find("\n" + std::to_string(stray) + "\n"), std::string::npos);
  close(stray);
}

TEST(ChildProcess, TheChildStartsWithDefaultSignalsAndInASessionOfItsOwnWhenAsked) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  const auto old_handler = signal(SIGUSR2, SIG_IGN);
  ChildStart start = shell("grep -E '^(SigBlk|SigIgn)' /proc/self/status; cut -d' ' -f6 /proc/self/stat; echo $$");
  start.new_session = true;
  const auto ran = run(start);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  signal(SIGUSR2, old_handler);
  EXPECT_NE(ran.out.find("SigBlk:\t0000000000000000"), std::string::npos) << ran.out;
  // None of the standard signals (1 to 31) is ignored; the C library's own above them may be.
  const auto ignored = std::stoull(ran.out.substr(ran.out.find("SigIgn:\t") + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << ran.out;
  // Its session is its own: the session id is its process id.
  const auto lines = ran.out.substr(ran.out.find('\n', ran.out.find("SigIgn")) + 1);
  const auto session = lines.substr(0, lines.find('\n'));
  const auto self = lines.substr(lines.find('\n') + 1);
  EXPECT_EQ(session + "\n", self) << ran.out;
}

TEST(ChildProcess, AStartThatCannotHappenSaysWhichStepAndWhy) {
  struct Case {
    std::string name;
    ChildStart start;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing", {.program = "/nonexistent/program"}, ENOENT},
      {"a folder", {.program = "/tmp"}, EACCES},
      {"not on PATH", {.program = "no-such-program-anywhere", .search_path = true}, ENOENT},
      {"a NUL in an argument", {.program = "/bin/true", .arguments = {std::string("a\0b", 3)}}, EINVAL},
      {"a stream that is no descriptor", {.program = "/bin/true", .streams = {ChildStream::from(-5)}}, EBADF},
  };
  for (const auto& c : cases) {
    const auto pid = start_child(c.start);
    ASSERT_FALSE(pid.has_value()) << c.name;
    EXPECT_EQ(pid.error().error, c.error) << c.name << ": " << pid.error().text();
    EXPECT_FALSE(pid.error().step.empty()) << c.name;
  }
  // Found on PATH, it runs.
  ChildStart on_path{.program = "true", .search_path = true};
  const auto pid = start_child(on_path);
  ASSERT_TRUE(pid.has_value()) << pid.error().text();
  int status = 0;
  waitpid(*pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
