// The media server's ICE server list as webrtcbin takes it: read and bounded by the portable
// settings, written in webrtcbin's address form here.

#include "platform/media/webrtc_ice_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::platform::media {
namespace {

using voice::ice_settings;
using voice::IceServer;
using voice::IceSettings;

std::string stun_address(const IceSettings& settings) {
  return settings.stun_server ? webrtc_stun_address(*settings.stun_server) : "";
}

std::vector<std::string> turn_addresses(const IceSettings& settings) {
  std::vector<std::string> out;
  for (const auto& server : settings.turn_servers) out.push_back(webrtc_turn_address(server));
  return out;
}

TEST(WebrtcIceAddresses, TheServersListBecomesStunAndTurnAddresses) {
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
    EXPECT_EQ(stun_address(settings), c.stun);
    EXPECT_EQ(turn_addresses(settings), c.turn);
    EXPECT_FALSE(settings.loopback);
  }
}

// A server's list is read only as far as webrtcbin can use it: the first few relays, and hosts no
// longer than a DNS name.
TEST(WebrtcIceAddresses, AHugeListKeepsItsFirstUsableFewAndLongHostsAreSkipped) {
  std::vector<IceServer> servers;
  servers.push_back({{"turn:" + std::string(1'000'000, 'a') + ".example"}, "u", "c"});
  servers.push_back({{"stun:" + std::string(254, 'b')}, "", ""});
  for (int i = 0; i < 10'000; ++i) servers.push_back({{"turn:relay" + std::to_string(i) + ".example"}, "u", "c"});
  servers.push_back({{"stun:late.example"}, "", ""});
  const auto settings = ice_settings("wss://media.example", servers);
  EXPECT_EQ(turn_addresses(settings),
            (std::vector<std::string>{"turn://u:c@relay0.example:3478", "turn://u:c@relay1.example:3478",
                                      "turn://u:c@relay2.example:3478", "turn://u:c@relay3.example:3478",
                                      "turn://u:c@relay4.example:3478", "turn://u:c@relay5.example:3478"}));
  // A STUN server after the relays still counts.
  EXPECT_EQ(stun_address(settings), "stun://late.example:3478");

  const std::string longest(253, 'h');
  EXPECT_EQ(stun_address(ice_settings("wss://media.example", {{{"stun:" + longest}, "", ""}})),
            "stun://" + longest + ":3478");
}

}  // namespace
}  // namespace tarvo::platform::media
