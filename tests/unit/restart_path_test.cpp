#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_restart.h"

namespace {

namespace fs = std::filesystem;
using tarvo::platform::program_path_as_started;

// What a restart executes, for the ways a program gets started.
TEST(RestartPath, IsTheProgramPathAsStartedMadeAbsolute) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string here = fs::current_path().string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/opt/Tarvo/tarvo", "--flag"}, "/opt/Tarvo/tarvo"},
      {{"./tarvo"}, here + "/./tarvo"},
      {{"bin/tarvo"}, here + "/bin/tarvo"},
      // A bare name came from PATH: the file the system started.
      {{"tarvo"}, self},
      {{}, self},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(program_path_as_started(args), expected) << (args.empty() ? "(no arguments)" : args.front());
  }
}

}  // namespace
