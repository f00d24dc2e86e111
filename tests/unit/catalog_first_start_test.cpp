// Two instances of the program started at once both create the default catalog: each must see
// no file or the whole one, never a file the other is still writing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/app_catalog.h"
#include "facility_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs in a forked child: waits for the start signal, reads the catalog, and reports by its exit
// code whether it got the default entry.
[[noreturn]] void read_once(const fs::path& data_dir, int start_fd) {
  char go = 0;
  if (::read(start_fd, &go, 1) != 1) std::_Exit(3);
  const auto answer = tarvo::app_catalog::read_catalog(data_dir);
  const bool whole =
      answer.has_value() && answer->is_array() && answer->size() == 1 && (*answer)[0].value("id", "") == "notepad";
  std::_Exit(whole ? 0 : 1);
}

TEST(CatalogFirstStart, TwoProcessesCreatingItAtOnceBothReadTheWholeDefault) {
  tarvo::testing::TempDir dir;
  constexpr int kRounds = 150;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path data_dir = dir.path() / std::to_string(round) / "com.tarvosoft.app";
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        read_once(data_dir, start[0]);
      }
    }
    ::close(start[0]);
    // Both are waiting on the pipe; one write each lets them go together.
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    // The temporary file never stays behind, and the one catalog is private.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(data_dir)) ++entries;
    EXPECT_EQ(entries, 1) << "round " << round;
    struct stat st {};
    ASSERT_EQ(::stat((data_dir / "catalog.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "round " << round;
  }
  EXPECT_EQ(failures, 0) << "reads that saw a partial or missing catalog, out of " << 2 * kRounds;
}

}  // namespace
