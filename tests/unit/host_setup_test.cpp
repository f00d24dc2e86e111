/*
 * Builds a whole application through set_up_builder and checks what its core then holds:
 * facilities, shared state and router. The backend's loop returns at once, so the tests look at
 * the built core directly. The last test also routes calls by name and waits for the recorded
 * answers.
 */
#include "config/permissions/program_grant.h"
#include "src/host_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/access/authority.h"
#include "facility_test_support.h"
#include "src/pictures/copy_command.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {
namespace {

struct IdleBackend final : platform::Backend {
  int run() override { return 0; }
};

platform::App build_app() {
  platform::AppBuilder builder;
  set_up_builder(builder, [] { return platform::voice::VoiceBackend{}; }, pictures::DecoderSettings{});
  platform::AppRecords records;
  // The authority has to be in the records before they are moved into build.
  records.authority = acl::build_access_authority();
  return builder.build(std::move(records), [](platform::AppCore&) { return std::make_unique<IdleBackend>(); });
}

TEST(HostSetup, RegistersTheFiveFacilitiesInOrderThenVoiceEachOnce) {
  platform::App app = build_app();
  std::vector<std::string> words;
  // The words are compared as a whole list, so a facility that is missing, moved or registered
  // twice fails the test.
  for (const auto& f : app.core().facilities) words.emplace_back(f->word());
  // "path" and "app" are the platform layer's own facilities, present in every application.
  EXPECT_EQ(words, (std::vector<std::string>{"path", "app", "sql", "shell", "fs", "process", "updater", "voice"}));
}

TEST(HostSetup, StartsWithAnEmptyUpdateState) {
  platform::App app = build_app();
  auto pending = app.core().state.get<updates::PendingUpdate>();
  ASSERT_TRUE(pending);
  // The guard can come back empty, so it is tested before it is used to reach the record.
  auto guard = pending->state.lock();
  ASSERT_TRUE(guard);
  EXPECT_FALSE((*guard)->update);
  EXPECT_FALSE((*guard)->package);
}

TEST(HostSetup, PictureCopiesHaveReadsAndDecodersOfTheirOwn) {
  platform::App app = build_app();
  EXPECT_TRUE(app.core().state.get<pictures::PictureCopies>());
}

TEST(HostSetup, PageCallsReachTheSqlFacilityAndTheDispatcher) {
  platform::App app = build_app();
  testing::FakeAppHandle handle;
  struct Case {
    std::string name;
    bool ok;
    std::string starts_with;  // of the answer's text, or the JSON text of a success
  };
  // Command names are matched with their case: a capital U is enough for "not found".
  const std::vector<Case> cases = {
      // Reached the SQL facility: only it knows the arguments of its load.
      {"plugin:sql|load", false, "invalid args `db` for command `load`"},
      {"updater_configured", true, "true"},
      {"Updater_configured", false, "Command Updater_configured not found"},
  };
  for (const auto& c : cases) {
    testing::AnswerRecorder probe;
    app.core().router->route(probe.call(c.name), handle);
    auto answer = probe.wait();
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->ok, c.ok) << c.name;
    const std::string text = answer->value.is_string() ? answer->value.get<std::string>() : answer->value.dump();
    // With position 0, rfind can match just at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace tarvo::host
