/*
 * Drives the process facility through its command entry point, with a fake application that
 * records exits and restarts instead of ending the test program. What handle returns tells whether
 * the command is known; a refused argument still returns true, and its error arrives through the
 * answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facility_test_support.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;

TEST(ProcessFacility, ExitAndRestartGoToTheApplication) {
  FakeAppHandle app;
  auto facility = make_process_facility();
  auto [exit_call, exited] = make_call({{"code", 3}});
  ASSERT_TRUE(facility->handle("exit", exit_call, app));
  EXPECT_EQ(app.exit_codes(), std::vector<int>{3});

  auto [restart_call, restarted] = make_call(Json::object());
  ASSERT_TRUE(facility->handle("restart", restart_call, app));
  EXPECT_EQ(app.restarts(), 1);
}

TEST(ProcessFacility, AnExitWithoutAUsableCodeEndsNothing) {
  FakeAppHandle app;
  auto facility = make_process_facility();
  // 4294967296 is 2^32: cut to 32 bits it would become 0, an exit that reports success, so it has
  // to be refused. The text for "1" stops at the colon, leaving the rest of the message open.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json::object(), "invalid args `code` for command `exit`: command exit missing required key code"},
      {{{"code", "1"}}, "invalid args `code` for command `exit`: "},
      {{{"code", 4294967296LL}}, "invalid args `code` for command `exit`: exit code out of range"},
  };
  for (const auto& [args, text] : cases) {
    auto [call, answer] = make_call(args);
    ASSERT_TRUE(facility->handle("exit", call, app));
    EXPECT_EQ(answer->error().rfind(text, 0), 0u) << answer->error();
  }
  EXPECT_TRUE(app.exit_codes().empty());
  auto [call, answer] = make_call(Json::object());
  EXPECT_FALSE(facility->handle("kill", call, app));
}

}  // namespace
}  // namespace tarvo::platform
