/*
 * Checks what the application and updater facilities answer when a command is handed to them
 * directly, without a router. handle returns whether the command was taken, and the answer object
 * made along with each call shows what was resolved or rejected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facility_test_support.h"
#include "config/version.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;

TEST(AppFacility, AnswersTheApplicationsFacts) {
  FakeAppHandle app;
  auto facility = make_app_facility("2.50.6");
  // nullptr is JSON null: bundle_type is answered, with no value, which differs from a command
  // that is not found.
  const std::vector<std::pair<std::string, Json>> cases{
      {"version", config::kVersion},  // web/package.json's, through the build
      {"name", "Tarvo"},
      {"identifier", "com.tarvosoft.app"},
      {"toolkit_version", "2.50.6"},
      {"supports_multiple_windows", true},
      {"bundle_type", nullptr},
  };
  for (const auto& [command, expected] : cases) {
    auto [call, answer] = make_call(Json::object());
    ASSERT_TRUE(facility->handle(command, call, app)) << command;
    EXPECT_EQ(answer->value(), expected) << command;
  }
}

TEST(AppFacility, ReadsTheConfigurationNotConstants) {
  FakeAppHandle app;
  // The answer must be this value from the handle's records and not config::kVersion.
  app.mutable_records().identity.version = "9.9.9";
  auto facility = make_app_facility();
  auto [call, answer] = make_call(Json::object());
  ASSERT_TRUE(facility->handle("version", call, app));
  EXPECT_EQ(answer->value(), "9.9.9");
}

TEST(AppFacility, CommandsItCannotServeAreNotFound) {
  FakeAppHandle app;
  auto facility = make_app_facility();
  for (std::string command : {"app_hide", "register_listener", "set_app_theme", "Version"}) {
    auto [call, answer] = make_call(Json::object());
    EXPECT_FALSE(facility->handle(command, call, app)) << command;
    // Returning false is not enough: the call must be left unanswered, so that the caller can
    // still answer it.
    EXPECT_FALSE(answer->answered()) << command;
  }
}

TEST(UpdaterFacility, AdmittedCommandsFailPlainlyOthersAreNotFound) {
  FakeAppHandle app;
  auto facility = make_updater_facility();
  for (std::string command : {"check", "download", "download_and_install", "install"}) {
    auto [call, answer] = make_call(Json::object());
    ASSERT_TRUE(facility->handle(command, call, app)) << command;
    // Taken and then rejected, hence true with an error text. Only part of the message is fixed
    // here.
    EXPECT_NE(answer->error().find("is not available"), std::string::npos) << command;
  }
  auto [call, answer] = make_call(Json::object());
  EXPECT_FALSE(facility->handle("uninstall", call, app));
}

}  // namespace
}  // namespace tarvo::platform
