// The voice room's peer connection on real GStreamer elements, in the test build's media form (a
// tone in, nothing out), with a second peer of the same kind in the media server's place. No
// display and no sound server needed. The leave during a renegotiation is meant for
// AddressSanitizer too: tests/media/README.md says how to build and run it so.

#include "platform/media/gst_media_peer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/spin_until.h"

namespace tarvo::platform::media {
namespace {

using voice::IceSettings;
using voice::MediaPeer;
using voice::PeerEvents;

using glib::testing::spin_until;

// What a peer reports; anything reported once `closed` is set breaks the peer's promise.
struct Events final : PeerEvents {
  std::vector<std::pair<std::uint32_t, std::string>> candidates;
  bool connected = false;
  bool failed = false;
  bool closed = false;
  int after_close = 0;

  void on_local_candidate(std::uint32_t index, std::string_view candidate) override {
    after_close += closed;
    candidates.emplace_back(index, std::string(candidate));
  }
  void on_peer_connected() override {
    after_close += closed;
    connected = true;
  }
  void on_peer_failed() override {
    after_close += closed;
    failed = true;
  }
};

std::string first_offer(MediaPeer& peer) {
  std::string offer;
  bool made = false;
  peer.create_offer([&](std::string sdp) {
    offer = std::move(sdp);
    made = true;
  });
  EXPECT_TRUE(spin_until([&] { return made; }));
  return offer;
}

TEST(GstMediaPeer, TwoPeersOnLoopbackConnectAndSayWhenTheMediaStands) {
  const auto factory = gst_peer_factory({.test_media = true});
  Events client_events, server_events;
  auto client = factory(client_events);
  auto server = factory(server_events);
  ASSERT_TRUE(client && server);
  const IceSettings loopback{.stun_server = std::nullopt, .turn_servers = {}, .loopback = true};
  client->use_ice(loopback);
  server->use_ice(loopback);

  const auto offer = first_offer(*client);
  ASSERT_NE(offer.find("m=audio"), std::string::npos);
  std::string answer;
  server->answer_offer(offer, [&](std::string sdp) { answer = std::move(sdp); });
  ASSERT_TRUE(spin_until([&] { return !answer.empty(); }));
  client->apply_answer(answer);

  // Candidates cross over as the signalling would carry them, until both ends stand.
  std::size_t to_server = 0, to_client = 0;
  const bool both = spin_until([&] {
    for (; to_server < client_events.candidates.size(); ++to_server)
      server->add_remote_candidate(client_events.candidates[to_server].first,
                                   client_events.candidates[to_server].second);
    for (; to_client < server_events.candidates.size(); ++to_client)
      client->add_remote_candidate(server_events.candidates[to_client].first,
                                   server_events.candidates[to_client].second);
    return (client_events.connected && server_events.connected) || client_events.failed || server_events.failed;
  });
  EXPECT_TRUE(both);
  EXPECT_TRUE(client_events.connected);
  EXPECT_FALSE(client_events.failed);
  client->close();
  server->close();
}

// The server starts a renegotiation and the user leaves while webrtcbin's threads are still at it:
// the peer is closed and freed at once, at a different point of the exchange each round.
TEST(GstMediaPeer, LeavingDuringARenegotiationTheServerStartedCallsNothingBack) {
  const auto factory = gst_peer_factory({.test_media = true});
  Events server_events;
  auto server = factory(server_events);
  ASSERT_TRUE(server);
  const auto offer = first_offer(*server);
  ASSERT_FALSE(offer.empty());

  auto events = std::make_unique<Events>();
  int answers_after_close = 0;
  int answered = 0;
  for (int round = 0; round < 48; ++round) {
    auto peer = factory(*events);
    ASSERT_TRUE(peer);
    peer->use_ice({.stun_server = std::nullopt, .turn_servers = {}, .loopback = true});
    auto closed = std::make_shared<bool>(false);
    peer->answer_offer(offer, [&, closed](std::string sdp) {
      answers_after_close += *closed;
      answered += !sdp.empty();
    });
    // A different share of the exchange has run each round before the leave; every sixth round the
    // answer is out first, and the leave finds ICE gathering.
    const int answered_before = answered;
    if (round % 6 == 5) {
      EXPECT_TRUE(spin_until([&] { return answered > answered_before; }));
    }
    for (int turn = 0; turn < round % 6; ++turn) g_main_context_iteration(nullptr, FALSE);
    for (int spin = 0; spin < (round % 4) * 200; ++spin) std::this_thread::yield();
    *closed = true;
    events->closed = true;
    peer->close();
    peer.reset();
    // What the old peer left on the main loop runs now, against a peer that is gone.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(events->after_close, 0) << "round " << round;
    events = std::make_unique<Events>();
  }
  EXPECT_EQ(answers_after_close, 0);
  server->close();
}

}  // namespace
}  // namespace tarvo::platform::media
