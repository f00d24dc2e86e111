/*
 * Checks how an application is put together from facilities, then run, routed to and shut down.
 * Small named facilities answer a call with their own word and the command, so an expected answer
 * also tells which facility was reached. The build takes records with a policy and a backend
 * factory, which adds two more facilities to the core while the build runs. The last test leaves
 * the builder out and drives the core's shutdown directly.
 */
#include "config/permissions/program_grant.h"
#include "platform/app_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/access/authority.h"
#include "answer_recorder.h"
#include "fake_app_handle.h"

namespace tarvo::platform {
namespace {

class NamedFacility final : public Facility {
 public:
  // The shutdown list is borrowed, not owned: when given, it must outlive the facility. Null means
  // that nothing is recorded.
  NamedFacility(std::string word, std::vector<std::string>* shutdowns = nullptr, bool fail_shutdown = false)
      : word_(std::move(word)), shutdowns_(shutdowns), fail_shutdown_(fail_shutdown) {}
  std::string_view word() const override { return word_; }
  // Takes every command and answers it as word, bar, command: the word "sql" with the command
  // "load" resolves to "sql|load".
  bool handle(std::string_view command, CommandCall& call, AppHandle&) override {
    call.resolver.resolve(word_ + "|" + std::string(command));
    return true;
  }
  void shutdown() override {
    // The word is recorded before the throw, so a facility that fails still shows up in the list.
    if (shutdowns_) shutdowns_->push_back(word_);
    if (fail_shutdown_) throw std::runtime_error("clean-up failed");
  }

 private:
  std::string word_;
  std::vector<std::string>* shutdowns_;
  bool fail_shutdown_;
};

// Stands in for the window system: adds the facilities a window system brings.
class FakeBackend final : public Backend {
 public:
  int run() override { return 7; }
};

// Appends to the core's list, so these two words come after whatever is already registered when
// the build calls it.
std::unique_ptr<Backend> fake_backend(AppCore& core) {
  core.facilities.push_back(std::make_unique<NamedFacility>("window"));
  core.facilities.push_back(std::make_unique<NamedFacility>("event"));
  return std::make_unique<FakeBackend>();
}

platform::AppRecords records_with_policy() {
  platform::AppRecords records;
  records.authority = acl::build_access_authority();
  return records;
}

std::vector<std::string> words(AppCore& core) {
  std::vector<std::string> out;
  for (const auto& f : core.facilities) out.emplace_back(f->word());
  return out;
}

TEST(AppBuilder, KeepsTheRegistrationOrderAfterThePlatformLayersOwnFacilities) {
  AppBuilder builder;
  for (const char* word : {"sql", "shell", "fs", "process", "updater"})
    builder.facility(std::make_unique<NamedFacility>(word));
  App app = builder.build(records_with_policy(), fake_backend);
  // path and app are not registered here: the build puts them in front by itself.
  EXPECT_EQ(words(app.core()),
            (std::vector<std::string>{"path", "app", "sql", "shell", "fs", "process", "updater", "window", "event"}));
  EXPECT_EQ(app.run(), 7);
}

TEST(AppBuilder, RefusesWhatCannotBeBuilt) {
  struct Case {
    const char* what;
    std::function<void(AppBuilder&, platform::AppRecords&)> setup;
  };
  const std::vector<Case> cases = {
      {"a facility word registered twice",
       [](AppBuilder& b, platform::AppRecords&) {
         b.facility(std::make_unique<NamedFacility>("sql")).facility(std::make_unique<NamedFacility>("sql"));
       }},
      {"a program facility under a platform layer word",
       [](AppBuilder& b, platform::AppRecords&) { b.facility(std::make_unique<NamedFacility>("window")); }},
      {"no access policy", [](AppBuilder&, platform::AppRecords& c) { c.authority.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppBuilder builder;
    platform::AppRecords records = records_with_policy();
    // Runs outside the expectation, so registering a duplicate must not throw by itself: the
    // refusal has to come from the build.
    c.setup(builder, records);
    EXPECT_THROW(builder.build(std::move(records), fake_backend), BuildError);
  }
}

TEST(AppBuilder, HoldsOneSharedValuePerType) {
  struct Pending {
    int value = 0;
  };
  AppBuilder builder;
  builder.manage(std::make_shared<Pending>(Pending{3})).manage(std::make_shared<std::string>("other type"));
  // Unlike a duplicate facility, a second value of the same type is refused at once. The first one
  // stays, which the 3 below shows: the refused one holds 0.
  EXPECT_THROW(builder.manage(std::make_shared<Pending>()), BuildError);
  App app = builder.build(records_with_policy(), fake_backend);
  ASSERT_TRUE(app.core().state.get<Pending>());
  EXPECT_EQ(app.core().state.get<Pending>()->value, 3);
}

TEST(AppBuilder, BuildsOnce) {
  AppBuilder builder;
  App app = builder.build(records_with_policy(), fake_backend);
  EXPECT_THROW(builder.build(records_with_policy(), fake_backend), BuildError);
}

TEST(AppBuilder, RoutesPageCallsToTheRegisteredFacilitiesAndTheDispatcher) {
  tarvo::testing::FakeAppHandle handle;

  std::vector<std::string> dispatched;
  AppBuilder builder;
  builder.facility(std::make_unique<NamedFacility>("sql")).dispatcher([&](CommandCall call, AppHandle&) {
    // Noted before the name is checked, so commands that the dispatcher turns down are listed too.
    dispatched.push_back(call.name);
    if (call.name != "read_catalog") return false;
    call.resolver.resolve("catalog");
    return true;
  });
  App app = builder.build(records_with_policy(), fake_backend);

  struct Case {
    std::string name;
    Json answer;
  };
  // A plugin call is split into facility word and command. Read_catalog differs from read_catalog
  // only in case: the dispatcher returns false and the router answers with the not-found text.
  const std::vector<Case> cases = {
      {"plugin:sql|load", "sql|load"},
      {"plugin:window|is_maximized", "window|is_maximized"},
      {"read_catalog", "catalog"},
      {"Read_catalog", "Command Read_catalog not found"},
  };
  for (const auto& c : cases) {
    tarvo::testing::AnswerRecorder answer;
    app.core().router->route(answer.call(c.name, Json::object(), "tarvo://localhost/index.html"), handle);
    EXPECT_EQ(answer.value(), c.answer) << c.name;
  }
  EXPECT_EQ(dispatched, (std::vector<std::string>{"read_catalog", "Read_catalog"}));
}

TEST(AppCore, ShutsEveryFacilityDownOnceInReverseOrderEvenWhenOneFails) {
  std::vector<std::string> shutdowns;
  AppCore core;
  core.facilities.push_back(std::make_unique<NamedFacility>("sql", &shutdowns));
  core.facilities.push_back(std::make_unique<NamedFacility>("shell", &shutdowns, true));
  core.facilities.push_back(std::make_unique<NamedFacility>("fs", &shutdowns));
  core.shut_down_facilities();
  // The second call must add nothing, or the list would hold more than three words.
  core.shut_down_facilities();
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"fs", "shell", "sql"}));
}

}  // namespace
}  // namespace tarvo::platform
