#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_app_handle.h"
#include "src/launcher.h"

namespace {

namespace fs = std::filesystem;
using tarvo::launcher::launch_app;

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Bounded wait for what a started program does when it gets there.
bool eventually(const std::function<bool()>& holds) {
  for (int i = 0; i < 200; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool appears(const fs::path& p) {
  return eventually([&p] { return fs::exists(p); });
}

// How many files in `dir` have names that start with `prefix`.
std::size_t count_named(const fs::path& dir, std::string_view prefix) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  return count;
}

// Children of this process that ended and were never waited for.
int zombie_children() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && state == 'Z' && ppid == ::getpid())
      ++count;
  }
  return count;
}

class LauncherTest : public ::testing::Test {
 protected:
  tarvo::testing::FakeAppHandle app;  // for its temporary folder
};

TEST_F(LauncherTest, AStartedProgramAnswersNull) {
  for (const char* path : {"/bin/true", "true", "/bin/false"}) {
    const auto answer = launch_app(path);
    EXPECT_TRUE(answer.has_value()) << path << ": " << answer.error();
    EXPECT_TRUE(answer.value().is_null()) << path;
  }
  // The programs end at once; each is reaped, leaving no zombie behind.
  int zombies = 0;
  for (int i = 0; i < 100 && (zombies = zombie_children()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zombies, 0);
}

TEST_F(LauncherTest, WhatCannotBeStartedFailsWithTheReason) {
  const fs::path text_file = app.data_dir() / "notes.txt";
  std::ofstream(text_file) << "hello";
  fs::permissions(text_file, fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/program", "launch failed: No such file or directory"},
      {"no-such-program-anywhere-on-path", "launch failed: No such file or directory"},
      {"", "launch failed: No such file or directory"},
      {app.data_dir().string(), "launch failed: Permission denied"},
      {text_file.string(), "launch failed: Permission denied"},
      {std::string("/bin/true\0 --help", 16), "launch failed: path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    const auto answer = launch_app(c.path);
    EXPECT_FALSE(answer.has_value()) << c.path;
    EXPECT_EQ(answer.error(), c.text) << c.path;
  }
}

TEST_F(LauncherTest, TheProgramRunsOnWithInputAtEndAndItsOutputDrained) {
  const fs::path dir = app.data_dir();
  // Far more output than a pipe holds: without a reader the program would stall before the
  // marker. `cat` returns only when its input is at end.
  const fs::path p = script(dir, "chatty.sh",
                            "head -c 8000000 /dev/zero\n"
                            "head -c 8000000 /dev/zero >&2\n"
                            "cat > '" +
                                (dir / "input").string() +
                                "'\n"
                                "touch '" +
                                (dir / "done").string() + "'");
  const auto answer = launch_app(p.string());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(appears(dir / "done"));
  EXPECT_EQ(fs::file_size(dir / "input"), 0u);
}

TEST_F(LauncherTest, TheAnswerDoesNotWaitForTheProgramToEnd) {
  const fs::path dir = app.data_dir();
  const std::string folder = dir.string();
  // Each copy marks its start and its end with its own process id. It also gives up once its
  // folder is gone, so a test that stops early leaves no copy polling for a gate that never comes.
  const fs::path p = script(dir, "waits.sh",
                            "touch '" + folder + "/started.'$$\n" + "while [ ! -e '" + folder + "/gate' ] && [ -d '" +
                                folder + "' ]; do sleep 0.05; done\n" + "touch '" + folder + "/done.'$$");
  const auto first = launch_app(p.string());
  const auto second = launch_app(p.string());
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Both answered while neither could end: two processes of their own, each waiting at the gate.
  EXPECT_TRUE(eventually([&] { return count_named(dir, "started.") == 2; }));
  EXPECT_EQ(count_named(dir, "done."), 0u);
  std::ofstream(dir / "gate") << "";
  // Both get through before the folder goes, so neither outlives the test.
  EXPECT_TRUE(eventually([&] { return count_named(dir, "done.") == 2; }));
}

// Fields of /proc/<pid>/stat after the command name: state, parent, process group, session.
struct ProcessIds {
  long group = -1;
  long session = -1;
};

ProcessIds ids_from_stat(const std::string& stat) {
  ProcessIds ids;
  const auto close = stat.rfind(')');
  char state = 0;
  long ppid = 0;
  if (close != std::string::npos)
    std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &ids.group, &ids.session);
  return ids;
}

TEST_F(LauncherTest, TheProgramLeadsASessionOfItsOwn) {
  const fs::path dir = app.data_dir();
  const fs::path report = dir / "stat";
  const fs::path p = script(dir, "session.sh",
                            "read -r line < /proc/$$/stat; echo \"$$ $line\" > '" + report.string() + ".tmp' && mv '" +
                                report.string() + ".tmp' '" + report.string() + "'");
  const auto answer = launch_app(p.string());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(appears(report));
  std::ifstream in(report);
  long pid = 0;
  std::string stat;
  in >> pid;
  std::getline(in, stat);
  const ProcessIds child = ids_from_stat(stat);
  // Away from the host's session and group, so a hang-up of the host's terminal never reaches it.
  EXPECT_NE(child.session, static_cast<long>(::getsid(0)));
  EXPECT_NE(child.group, static_cast<long>(::getpgrp()));
  EXPECT_EQ(child.session, pid) << stat;
  EXPECT_EQ(child.group, pid) << stat;
}

TEST_F(LauncherTest, TheProgramStartsWithDefaultSignalHandling) {
  const fs::path dir = app.data_dir();
  const fs::path report = dir / "signals";
  // The shell reads its own status with built-ins only: while it starts a child it blocks every
  // signal for a moment, and a child reading the shell's status then would see that, not what it got.
  const fs::path p =
      script(dir, "signals.sh",
             "while read -r line; do case $line in SigIgn:*|SigBlk:*) echo \"$line\";; esac; done"
             " < /proc/$$/status > '" +
                 report.string() + ".tmp' && mv '" + report.string() + ".tmp' '" + report.string() + "'");
  // What a host may have set for itself: SIGPIPE ignored, a signal blocked on this thread.
  struct sigaction old_pipe {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block;
  sigset_t old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  const auto answer = launch_app(p.string());

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(appears(report));
  std::ifstream in(report);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // Standard signals only: the C library keeps two real-time signals of its own ignored
  // across a spawn, and the started program's C library takes them back.
  for (const auto& l : lines) {
    const unsigned long long set = std::stoull(l.substr(l.find(':') + 1), nullptr, 16);
    EXPECT_EQ(set & 0x7fffffffULL, 0u) << l;
  }
}

}  // namespace
