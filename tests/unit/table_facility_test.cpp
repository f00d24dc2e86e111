/*
 * Checks how TableFacility turns what a command's handler does into the answer the page gets.
 * Small handlers answer, refuse, read an argument, throw, or answer and then refuse. The first
 * test runs them by name from a table of cases, with an AnswerRecorder standing on the page's side
 * to count and keep the answers. The second asks for a command that is not in the table.
 */
#include "platform/facility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_recorder.h"
#include "fake_app_handle.h"

namespace tarvo::platform {
namespace {

using testing::AnswerRecorder;
using testing::FakeAppHandle;

Expected<void> answers(CommandCall& call, AppHandle&) {
  call.resolver.resolve("done");
  return {};
}

Expected<void> refuses(CommandCall&, AppHandle&) { return failure("not today"); }

Expected<void> reads_a_count(CommandCall& call, AppHandle&) {
  // A missing or mistyped argument comes back as an error value here, so the handler can refuse
  // with its text instead of throwing.
  const auto count = require_arg<int>(call, "count");
  if (!count) return failure(count.error());
  call.resolver.resolve(*count + 1);
  return {};
}

// The JSON library reports a wrong type only by throwing; the handler does not catch it.
Expected<void> reads_unchecked(CommandCall& call, AppHandle&) {
  call.resolver.resolve(call.args.at("count").get<int>() + 1);
  return {};
}

// A refusal after an answer changes nothing: the page has its answer already.
Expected<void> answers_then_refuses(CommandCall& call, AppHandle&) {
  call.resolver.resolve("first");
  return failure("too late");
}

TEST(TableFacility, AHandlersAnswerOrRefusalReachesThePageOnce) {
  TableFacility facility("demo", CommandTable{
                                     {"answers", answers},
                                     {"refuses", refuses},
                                     {"reads_a_count", reads_a_count},
                                     {"reads_unchecked", reads_unchecked},
                                     {"answers_then_refuses", answers_then_refuses},
                                 });
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json answer;
  };
  // The two failing reads_a_count rows carry a prefix naming the argument and the command; the
  // reads_unchecked row carries the JSON library's own text, since nothing but the exception is
  // left to report.
  const std::vector<Case> cases = {
      {"answers", Json::object(), true, "done"},
      {"refuses", Json::object(), false, "not today"},
      {"reads_a_count", Json{{"count", 2}}, true, 3},
      {"reads_a_count", Json::object(), false,
       "invalid args `count` for command `reads_a_count`: command reads_a_count missing required key count"},
      {"reads_a_count", Json{{"count", "two"}}, false,
       "invalid args `count` for command `reads_a_count`: type must be number, but is string"},
      {"reads_unchecked", Json{{"count", "two"}}, false,
       "[json.exception.type_error.302] type must be number, but is string"},
      {"answers_then_refuses", Json::object(), true, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    FakeAppHandle app;
    AnswerRecorder answer;
    auto call = answer.call(std::string("plugin:demo|") + c.command, c.args);
    // True means the command was found, not that it succeeded: the refused rows expect it too.
    ASSERT_TRUE(facility.handle(c.command, call, app));
    ASSERT_TRUE(answer.answered());
    // This is what answers_then_refuses is for: its late failure must not add a second answer.
    EXPECT_EQ(answer.count(), 1);
    EXPECT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.value(), c.answer);
  }
}

TEST(TableFacility, AnUnknownCommandIsLeftUnanswered) {
  TableFacility facility("demo", CommandTable{{"answers", answers}});
  FakeAppHandle app;
  AnswerRecorder answer;
  auto call = answer.call("plugin:demo|vacuum");
  // False with no answer recorded leaves the call open, so the caller can still answer it.
  EXPECT_FALSE(facility.handle("vacuum", call, app));
  EXPECT_FALSE(answer.answered());
}

}  // namespace
}  // namespace tarvo::platform
