// The media server's ICE server list as webrtcbin takes it, and when the loopback interface
// joins the candidates.

#include "platform/voice/ice_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::platform::voice {
namespace {

TEST(VoiceIceSettings, TheServersListBecomesStunAndTurnAddresses) {
  struct Case {
    std::string what;
    std::vector<IceServer> servers;
    std::string stun;
    std::vector<std::string> turn;
  };
  const std::vector<Case> cases = {
      {"nothing offered", {}, "", {}},
      {"a STUN server with and without a port",
       {{{"stun:stun.example", "stun:second.example:19302"}, "", ""}},
       "stun://stun.example:3478",
       {}},
      {"TURN over UDP, TCP and TLS, credentials escaped",
       {{{"turn:turn.example:3478?transport=udp", "turn:turn.example:3478?transport=tcp", "turns:turn.example"},
         "1700000000:alice",
         "p@ss/w:rd"}},
       "",
       {"turn://1700000000%3Aalice:p%40ss%2Fw%3Ard@turn.example:3478?transport=udp",
        "turn://1700000000%3Aalice:p%40ss%2Fw%3Ard@turn.example:3478?transport=tcp",
        "turns://1700000000%3Aalice:p%40ss%2Fw%3Ard@turn.example:5349"}},
      {"a media server's usual pair: its STUN first, then TURN with the session's credentials",
       {{{"stun:media.example:3478"}, "", ""}, {{"turn:media.example:443?transport=udp"}, "u", "c"}},
       "stun://media.example:3478",
       {"turn://u:c@media.example:443?transport=udp"}},
      {"IPv6 addresses keep their brackets",
       {{{"stun:[2001:db8::1]:3478", "turn:[2001:db8::2]"}, "u", "c"}},
       "stun://[2001:db8::1]:3478",
       {"turn://u:c@[2001:db8::2]:3478"}},
      {"TURN without credentials admits no one: skipped", {{{"turn:turn.example"}, "", ""}}, "", {}},
      {"unknown schemes, bad ports, stray characters and unknown transports are skipped",
       {{{"stuns:stun.example", "http://stun.example", "stun:stun.example:0", "stun:stun.example:99999",
          "stun:evil.example@other", "stun:host/path", "turn:turn.example?transport=sctp", "turn:", "stun:[::1"},
         "u",
         "c"}},
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto settings = ice_settings("wss://media.example", c.servers);
    EXPECT_EQ(settings.stun_server, c.stun);
    EXPECT_EQ(settings.turn_servers, c.turn);
    EXPECT_FALSE(settings.loopback);
  }
}

// A server's list is read only as far as webrtcbin can use it: the first few relays, and hosts no
// longer than a DNS name.
TEST(VoiceIceSettings, AHugeListKeepsItsFirstUsableFewAndLongHostsAreSkipped) {
  std::vector<IceServer> servers;
  servers.push_back({{"turn:" + std::string(1'000'000, 'a') + ".example"}, "u", "c"});
  servers.push_back({{"stun:" + std::string(254, 'b')}, "", ""});
  for (int i = 0; i < 10'000; ++i) servers.push_back({{"turn:relay" + std::to_string(i) + ".example"}, "u", "c"});
  servers.push_back({{"stun:late.example"}, "", ""});
  const auto settings = ice_settings("wss://media.example", servers);
  EXPECT_EQ(settings.turn_servers,
            (std::vector<std::string>{"turn://u:c@relay0.example:3478", "turn://u:c@relay1.example:3478",
                                      "turn://u:c@relay2.example:3478", "turn://u:c@relay3.example:3478",
                                      "turn://u:c@relay4.example:3478", "turn://u:c@relay5.example:3478"}));
  // A STUN server after the relays still counts.
  EXPECT_EQ(settings.stun_server, "stun://late.example:3478");

  const std::string longest(253, 'h');
  EXPECT_EQ(ice_settings("wss://media.example", {{{"stun:" + longest}, "", ""}}).stun_server,
            "stun://" + longest + ":3478");
}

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
