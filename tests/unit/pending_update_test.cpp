#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app_handle.h"
#include "src/app_updates.h"

namespace {

using tarvo::testing::FakeAppHandle;
using tarvo::updates::AvailableUpdate;
using tarvo::updates::PendingUpdate;

TEST(PendingUpdateTest, StartsHoldingNeither) {
  PendingUpdate pending;
  auto guard = pending.state.lock();
  ASSERT_TRUE(guard);
  EXPECT_FALSE((*guard)->update);
  EXPECT_FALSE((*guard)->package);
}

TEST(PendingUpdateTest, DownloadAndInstallFollowWhatIsHeld) {
  struct Case {
    const char* what;
    bool update;
    bool package;
    bool download_ok;
    const char* download_text;  // when it fails
    const char* install_text;
  };
  const std::vector<Case> cases = {
      {"nothing held", false, false, false, "no pending update", "no pending update"},
      {"update without bytes", true, false, false, "", "update not downloaded"},
      {"update and bytes", true, true, true, "", ""},
  };
  FakeAppHandle app;
  for (const auto& c : cases) {
    PendingUpdate pending;
    {
      auto guard = pending.state.lock();
      if (c.update) (*guard)->update = AvailableUpdate{"0.2.9", "0.2.8", std::nullopt, std::nullopt, "", ""};
      if (c.package) (*guard)->package = std::vector<std::uint8_t>{1, 2, 3};
    }
    const auto download = tarvo::updates::download_pending_update(app, pending);
    EXPECT_EQ(download.has_value(), c.download_ok) << c.what;
    if (download.has_value()) {
      EXPECT_TRUE(download.value().is_null()) << c.what;
    } else if (*c.download_text) {
      EXPECT_EQ(download.error(), c.download_text) << c.what;
    }
    const auto install = tarvo::updates::install_pending_update(app, pending);
    if (*c.install_text) {
      ASSERT_TRUE(install.has_value()) << c.what;
      EXPECT_EQ(install->error(), c.install_text) << c.what;
    }
    // Nothing here may change the held values or send events.
    auto guard = pending.state.lock();
    EXPECT_EQ((*guard)->update.has_value(), c.update) << c.what;
    EXPECT_EQ((*guard)->package.has_value(), c.package) << c.what;
  }
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
