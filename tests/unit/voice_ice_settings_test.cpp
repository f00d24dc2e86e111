// When the loopback interface joins the candidates. What becomes of the server's list is shown in
// webrtcbin's address form, in tests/media/webrtc_ice_addresses_test.cpp.

#include "platform/voice/ice_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvo::platform::voice {
namespace {

TEST(VoiceIceSettings, LoopbackCountsOnlyForAServerOnThisMachine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ws://127.0.0.1:7880", true},
      {"wss://127.8.9.10/", true},
      {"ws://localhost:7880/base", true},
      {"ws://LOCALHOST", true},
      {"ws://[::1]:7880", true},
      {"ws://user@127.0.0.1:7880", true},
      {"wss://media.example", false},
      {"ws://192.0.2.2:7880", false},
      {"ws://127.0.0.1.example.org", false},
      {"ws://localhost.example.org", false},
      {"ws://128.0.0.1", false},
      {"ws://127.0.0", false},
      {"ws://127.0.0.1@media.example", false},
      {"ws://[::2]:7880", false},
      {"127.0.0.1:7880", false},
  };
  for (const auto& [url, loopback] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(server_on_loopback(url), loopback);
    EXPECT_EQ(ice_settings(url, {}).loopback, loopback);
  }
}

}  // namespace
}  // namespace tarvo::platform::voice
