// Work put on the main loop runs there, later, and a task that throws fails alone: the loop and
// a repeating timer go on.

#include "platform/glib/main_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/spin_until.h"

namespace tarvo::platform::glib {
namespace {

using testing::spin_until;

TEST(GlibMainLoop, PostedWorkRunsLaterInOrderAndAThrowingTaskStopsAtTheLoopsEdge) {
  struct Case {
    std::string what;
    std::function<void()> failing;
  };
  const std::vector<Case> cases = {
      {"a standard exception", [] { throw std::runtime_error("broken task"); }},
      {"anything else thrown", [] { throw 42; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> ran;
    post([&] { ran.push_back("first"); });
    post(c.failing);
    post([&] { ran.push_back("after the failure"); });
    post([&] { ran.push_back("idle"); }, Urgency::idle);
    EXPECT_TRUE(ran.empty());  // never inside the caller
    ASSERT_TRUE(spin_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after the failure", "idle"}));
  }
}

TEST(GlibMainLoop, ARepeatingTimerWhoseTickThrowsKeepsTicking) {
  int ticks = 0;
  const auto stop = repeat_every(0, [&] {
    ++ticks;
    throw std::runtime_error("tick failed");
  });
  EXPECT_TRUE(spin_until([&] { return ticks >= 3; }));
  stop();
  const int stopped_at = ticks;
  bool drained = false;
  post([&] { drained = true; });
  ASSERT_TRUE(spin_until([&] { return drained; }));
  EXPECT_EQ(ticks, stopped_at);
}

TEST(GlibMainLoop, AOneShotTimerFiresOnceAndACancelBeforeOrAfterIsSafe) {
  int fired = 0;
  int cancelled_fired = 0;
  const auto cancel_fired = once_after(0, [&] { ++fired; });
  const auto cancel_early = once_after(0, [&] { ++cancelled_fired; });
  cancel_early();
  ASSERT_TRUE(spin_until([&] { return fired == 1; }));
  cancel_fired();  // after firing: finds its own source, touches nothing else
  bool drained = false;
  post([&] { drained = true; });
  ASSERT_TRUE(spin_until([&] { return drained; }));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled_fired, 0);
}

}  // namespace
}  // namespace tarvo::platform::glib
