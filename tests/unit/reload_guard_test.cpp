#include <gtest/gtest.h>

#include "platform/reload_guard.h"

namespace tarvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(ReloadGuardTest, ThreeReloadsAMinuteThenNoneUntilTheOldestIsAMinuteOld) {
  ReloadGuard guard;
  const auto t0 = ReloadGuard::Clock::time_point{} + 1h;
  EXPECT_TRUE(guard.allow(t0));
  EXPECT_TRUE(guard.allow(t0 + 10s));
  EXPECT_TRUE(guard.allow(t0 + 20s));
  EXPECT_FALSE(guard.allow(t0 + 30s));
  EXPECT_FALSE(guard.allow(t0 + 59s));
  // A refused reload is not counted: a minute after the first, one more may go.
  EXPECT_TRUE(guard.allow(t0 + 60s));
  EXPECT_FALSE(guard.allow(t0 + 61s));
  EXPECT_TRUE(guard.allow(t0 + 70s));
}

TEST(ReloadGuardTest, CrashesFarApartAlwaysReload) {
  ReloadGuard guard;
  auto t = ReloadGuard::Clock::time_point{} + 1h;
  for (int i = 0; i < 20; ++i, t += 25s) EXPECT_TRUE(guard.allow(t)) << i;
}

}  // namespace
}  // namespace tarvo::platform
