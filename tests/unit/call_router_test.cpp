#include "config/permissions/program_grant.h"
#include "platform/call_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "answer_recorder.h"
#include "platform/access/authority.h"

namespace tarvo::platform {
namespace {

// Runs handed-over work at once on the calling thread, so whatever a route call starts through it
// has finished before the test reads the answer.
class NoApp final : public AppHandle {
 public:
  // Throws because there are no records to return a reference to; a routed call that reached for
  // them would show up as a failure.
  const platform::AppRecords& records() const override { throw std::logic_error("no records"); }
  std::filesystem::path data_dir() const override { return {}; }
  SharedState& state() override { return state_; }
  const std::vector<std::string>& start_args() const override { return args_; }
  void emit(std::string_view, OrderedJson) override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> task) override { task(); }
  void exit(int) override {}
  void restart() override {}

 private:
  SharedState state_;
  std::vector<std::string> args_;
};

// Answers "<word>:<command>" for the commands it knows; `boom` throws.
class EchoFacility final : public Facility {
 public:
  explicit EchoFacility(std::string word) : word_(std::move(word)) {}
  std::string_view word() const override { return word_; }
  // The command is noted before anything can fail, so seen also lists commands that threw or were
  // unknown. Returning false leaves the resolver untouched, and the router is then expected to
  // answer "not found" itself.
  bool handle(std::string_view command, CommandCall& call, AppHandle&) override {
    seen.emplace_back(command);
    if (command == "boom") throw std::runtime_error("facility broke");
    if (command != "select" && command != "load") return false;
    call.resolver.resolve(word_ + ":" + std::string(command));
    return true;
  }
  std::vector<std::string> seen;

 private:
  std::string word_;
};

using testing::AnswerRecorder;

// Nothing here checks that the word or command exists, which lets the cases send the router to a
// facility it does not have or with an empty command.
acl::Decision facility_decision(std::string word, std::string command) {
  acl::Decision d;
  d.route = acl::Decision::Route::facility;
  d.facility_word = std::move(word);
  d.command = std::move(command);
  return d;
}

acl::Decision own_decision() {
  acl::Decision d;
  d.route = acl::Decision::Route::own_command;
  return d;
}

// Leaves route at its default and sets only the refusal, whose text the router must pass on
// unchanged as the error.
acl::Decision refused_decision(const std::string& name) {
  acl::Decision d;
  d.refusal = "Command " + name + " not allowed by ACL";
  return d;
}

// Knows one own command, "read_catalog".
bool fake_dispatcher(CommandCall call, AppHandle&) {
  if (call.name != "read_catalog") return false;
  call.resolver.resolve(Json::array());
  return true;
}

// One routed call: answer is the resolved value when ok is true and the error text otherwise, and
// sql_saw lists the commands that must have reached the sql facility.
struct DecisionCase {
  const char* what;
  std::string name;
  acl::Decision decision;
  bool ok;
  Json answer;
  std::vector<std::string> sql_saw;
};

// Where a command is missing, the message keeps its place empty, hence the two spaces in "Command
// not found". That call still reaches the facility, which sees "".
TEST(CallRouter, FollowsTheDecision) {
  const std::vector<DecisionCase> cases = {
      {"refused call answers the refusal and reaches nobody",
       "plugin:sql|select",
       refused_decision("plugin:sql|select"),
       false,
       "Command plugin:sql|select not allowed by ACL",
       {}},
      {"admitted facility call reaches its facility",
       "plugin:sql|select",
       facility_decision("sql", "select"),
       true,
       "sql:select",
       {"select"}},
      {"unregistered facility",
       "plugin:tray|new",
       facility_decision("tray", "new"),
       false,
       "plugin tray not found",
       {}},
      {"facility without that command",
       "plugin:sql|vacuum",
       facility_decision("sql", "vacuum"),
       false,
       "Command vacuum not found",
       {"vacuum"}},
      {"facility call without a command",
       "plugin:sql",
       facility_decision("sql", ""),
       false,
       "Command  not found",
       {""}},
      {"facility that throws answers with its text",
       "plugin:sql|boom",
       facility_decision("sql", "boom"),
       false,
       "facility broke",
       {"boom"}},
      {"own command the dispatcher knows", "read_catalog", own_decision(), true, Json::array(), {}},
      {"own command the dispatcher does not know",
       "Read_catalog",
       own_decision(),
       false,
       "Command Read_catalog not found",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh facilities for each case keep seen from carrying over. They are declared before the
    // router, which is given their addresses, so they outlive it. With path listed first, a router
    // that took the first facility instead of matching the word would fail.
    EchoFacility sql("sql"), path("path");
    CallRouter router([&](auto, auto, auto, const auto&) { return c.decision; }, {&path, &sql}, fake_dispatcher);
    NoApp app;
    AnswerRecorder answer;
    router.route(answer.call(c.name, Json::object(), "tarvo://localhost/"), app);
    // A call must be answered exactly once, also when the facility throws or returns false.
    EXPECT_EQ(answer.count(), 1);
    EXPECT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.value(), c.answer);
    EXPECT_EQ(sql.seen, c.sql_saw);
    EXPECT_TRUE(path.seen.empty());
  }
}

TEST(CallRouter, AsksTheDecisionWithTheCallersPageAndLabels) {
  struct Case {
    std::string page_url;
    acl::CallOrigin::Kind kind;
  };
  // Only the exact host counts as local: evil.localhost merely ends in the right name and is
  // remote, and so is a page without a URL.
  const std::vector<Case> cases = {
      {"tarvo://localhost/index.html", acl::CallOrigin::Kind::local},
      {"tarvo://localhost", acl::CallOrigin::Kind::local},
      {"http://127.0.0.1:8123/", acl::CallOrigin::Kind::remote},
      {"tarvo://evil.localhost/", acl::CallOrigin::Kind::remote},
      {"", acl::CallOrigin::Kind::remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_url);
    // Stays empty unless the decision is asked, so the assertion after the call tells "never
    // asked" from a wrong kind.
    std::optional<acl::CallOrigin> seen;
    std::string window, webview;
    CallRouter router(
        [&](std::string_view, std::string_view w, std::string_view v, const acl::CallOrigin& origin) {
          seen = origin;
          window = w;
          webview = v;
          return refused_decision("x");
        },
        {}, fake_dispatcher);
    NoApp app;
    AnswerRecorder answer;
    router.route(answer.call("x", Json::object(), c.page_url), app);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, c.kind);
    EXPECT_EQ(window, "main");
    EXPECT_EQ(webview, "main");
  }
}

TEST(CallRouter, AdmittedEntriesTravelWithTheCall) {
  // Counts the entries it finds on the call; starting from 0, it can reach 4 only if the router
  // copied or moved the decision's entries there.
  struct Recorder final : Facility {
    std::size_t entries = 0;
    std::string_view word() const override { return "sql"; }
    bool handle(std::string_view, CommandCall& call, AppHandle&) override {
      entries = call.entries.size();
      call.resolver.resolve(nullptr);
      return true;
    }
  } sql;
  acl::Decision d = facility_decision("sql", "select");
  d.entries.resize(4);
  CallRouter router([&](auto, auto, auto, const auto&) { return d; }, {&sql}, fake_dispatcher);
  NoApp app;
  AnswerRecorder answer;
  router.route(answer.call("plugin:sql|select", Json::object(), "tarvo://localhost/"), app);
  EXPECT_EQ(sql.entries, 4u);
}

// The router over the program's real access policy: what a page sees for typical calls.
TEST(CallRouter, WithTheProgramsAuthority) {
  struct Case {
    std::string name;
    std::string page_url;
    bool ok;
    Json answer;
  };
  const std::string local = "tarvo://localhost/index.html";
  const std::string remote = "http://127.0.0.1:9/";
  // Being admitted and being found are separate steps. Read_catalog passes the authority from a
  // local page and fails only at the dispatcher, because names are case-sensitive; tray is granted
  // but not registered here; scope-app-index is a granted key that the fs facility does not know.
  const std::vector<Case> cases = {
      {"Read_catalog", local, false, "Command Read_catalog not found"},
      {"read_catalog", local, true, Json::array()},
      {"read_catalog", remote, false, "Command read_catalog not allowed by ACL"},
      {"plugin:sql|select", local, true, "sql:select"},
      {"plugin:sql|select", remote, false, "Command plugin:sql|select not allowed by ACL"},
      {"plugin:window|set_title", local, false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:tray|new", local, false, "plugin tray not found"},
      {"plugin:fs|scope-app-index", local, false, "Command scope-app-index not found"},
  };
  // One authority and one router serve all the cases. The lambda holds the authority by reference,
  // so it has to live as long as the router.
  auto authority = acl::build_access_authority();
  EchoFacility sql("sql"), fs("fs");
  CallRouter router([&](std::string_view name, std::string_view w, std::string_view v,
                        const acl::CallOrigin& origin) { return authority->decide(name, w, v, origin); },
                    {&sql, &fs}, fake_dispatcher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.page_url);
    NoApp app;
    AnswerRecorder answer;
    router.route(answer.call(c.name, Json::object(), c.page_url), app);
    EXPECT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.value(), c.answer);
  }
}

}  // namespace
}  // namespace tarvo::platform
