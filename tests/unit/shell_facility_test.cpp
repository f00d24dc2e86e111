#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/permissions/program_grant.h"
#include "platform/access/authority.h"
#include "facility_test_support.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;
using testing::TempDir;

namespace fs = std::filesystem;

TEST(ShellFacility, RunsNothingWithoutAScopeNamingTheProgram) {
  TempDir dir;
  FakeAppHandle app{dir.path()};
  app.mutable_records().authority = acl::build_access_authority();
  auto shell = make_shell_facility();
  const std::string marker = (dir.path() / "ran").string();
  for (std::string command : {"execute", "spawn"}) {
    auto [call, answer] = make_call({{"program", "touch"}, {"args", {marker}}, {"options", Json::object()}});
    ASSERT_TRUE(shell->handle(command, call, app));
    EXPECT_EQ(answer->error(), "program not allowed on the configured shell scope: touch");
  }
  for (std::string command : {"open", "kill", "stdin_write"}) {
    auto [call, answer] = make_call({{"path", marker}, {"pid", 1}});
    ASSERT_TRUE(shell->handle(command, call, app));
    EXPECT_FALSE(answer->ok());
  }
  EXPECT_FALSE(fs::exists(marker));
  auto [call, answer] = make_call(Json::object());
  EXPECT_FALSE(shell->handle("exec", call, app));
}

}  // namespace
}  // namespace tarvo::platform
