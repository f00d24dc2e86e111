// The voice facility between the page and the room: its commands, its events, and the room left
// when the page that joined it goes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/version.h"
#include "facility_test_support.h"
#include "platform/facilities/facilities.h"
#include "support/voice_fakes.h"
#include "support/voice_server_frames.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;
using namespace voice;

// A backend whose socket and peer answer at once and record what the room sends.
struct FakeMedia {
  std::vector<std::string> sent;
  std::string signal_url;
  SignalEvents* signal = nullptr;
  int backends_made = 0;

  VoiceBackend backend() {
    ++backends_made;
    struct Socket final : testing::StubSignalSocket {
      FakeMedia& m;
      explicit Socket(FakeMedia& media) : m(media) {}
      void send(std::string frame) override { m.sent.push_back(std::move(frame)); }
      void close() override { m.signal = nullptr; }
    };
    struct Peer final : testing::StubMediaPeer {
      void create_offer(std::function<void(std::string)> done) override { done("v=0"); }
      bool start_microphone(const std::string&) override { return true; }
      bool switch_input(const std::string&) override { return true; }
    };
    VoiceBackend b;
    b.services.open_signal = [this](const std::string& url, SignalEvents& events) {
      signal_url = url;
      signal = &events;
      return std::make_unique<Socket>(*this);
    };
    b.services.make_peer = [](PeerEvents&) { return std::make_unique<Peer>(); };
    b.list_inputs = [] { return std::vector<AudioInput>{{"mic-1", "Headset"}}; };
    return b;
  }
};

std::string call_ok(TableFacility& facility, FakeAppHandle& app, std::string_view command, Json args = Json::object()) {
  auto [call, answer] = make_call(std::move(args));
  EXPECT_TRUE(facility.handle(command, call, app));
  const auto a = answer->wait();
  EXPECT_TRUE(a && a->ok) << command << ": " << (a ? a->value.dump() : "no answer");
  return a ? a->value.dump() : "";
}

std::string call_error(TableFacility& facility, FakeAppHandle& app, std::string_view command, Json args) {
  auto [call, answer] = make_call(std::move(args));
  EXPECT_TRUE(facility.handle(command, call, app));
  const auto a = answer->wait();
  EXPECT_TRUE(a && !a->ok) << command;
  return a && a->value.is_string() ? a->value.get<std::string>() : "";
}

// The page hears of a participant the room cannot receive; one within the room's bound reads as it
// always did.
TEST(VoiceFacility, AParticipantPastTheRoomsBoundIsMarkedUnheard) {
  const voice::RoomParticipant heard{
      .sid = "PA_2", .identity = "bob", .name = "", .speaking = true, .audio_tracks = {"TR_2"}, .audio_tracks_sent = 1};
  const voice::RoomParticipant unheard{.sid = "PA_3",
                                       .identity = "carol",
                                       .name = "Carol",
                                       .audio_tracks = {"TR_3"},
                                       .audio_tracks_sent = 1,
                                       .unheard = true};
  EXPECT_EQ(voice_participants_payload({heard, unheard}).dump(),
            R"({"participants":[{"identity":"bob","name":"","speaking":true},)"
            R"({"identity":"carol","name":"Carol","speaking":false,"unheard":true}]})");
}

TEST(VoiceFacility, JoinReportsTheRoomAsEventsAndAReloadedPageLeavesIt) {
  FakeMedia media;
  FakeAppHandle app;
  auto facility = make_voice_facility([&] { return media.backend(); });
  call_ok(*facility, app, "join", {{"url", "ws://127.0.0.1:7880"}, {"token", "secret-token"}});
  ASSERT_TRUE(media.signal);
  media.signal->on_signal_open();
  media.signal->on_signal_frame(testing::voice_frames::join(
      {"channel-3", {"PA_1", "alice", "Алиса", ParticipantState::active, true, {}}, {}, 0, 0}));

  std::vector<std::string> names;
  OrderedJson last_participants, last_connection;
  for (const auto& [event, payload] : app.events()) {
    names.push_back(event);
    if (event == "voice-participants") last_participants = payload;
    if (event == "voice-connection") last_connection = payload;
  }
  EXPECT_EQ(names.front(), "voice-connection");
  EXPECT_EQ(last_connection.dump(), R"({"state":"connected"})");
  EXPECT_EQ(last_participants.dump(), R"({"participants":[{"identity":"alice","name":"Алиса","speaking":false}]})");
  for (const auto& [event, payload] : app.events()) EXPECT_EQ(payload.dump().find("secret-token"), std::string::npos);

  EXPECT_EQ(call_ok(*facility, app, "list_inputs"), R"([{"deviceId":"mic-1","label":"Headset"}])");

  const auto frames_before = media.sent.size();
  facility->page_gone();
  ASSERT_EQ(media.sent.size(), frames_before + 1);
  EXPECT_EQ(media.sent.back(), encode_leave());
  EXPECT_EQ(app.events().back().second.dump(),
            R"({"enabled":false,"allowed":false,"pending":false,"deviceId":"default"})");
}

// The server records which client joined: the program's own version, read from its identity.
TEST(VoiceFacility, TheJoinNamesTheProgramsVersion) {
  struct Case {
    std::optional<std::string> identity_version;  // none: the program's identity as built
    std::string named;
  };
  const std::vector<Case> cases = {{std::nullopt, config::kVersion}, {"7.6.5-beta.4+local", "7.6.5-beta.4+local"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    FakeMedia media;
    FakeAppHandle app;
    if (c.identity_version) app.mutable_records().identity.version = *c.identity_version;
    auto facility = make_voice_facility([&] { return media.backend(); });
    call_ok(*facility, app, "join", {{"url", "ws://127.0.0.1:7880"}, {"token", "t"}});
    const std::string key = "&join_request=";
    const auto param = media.signal_url.find(key);
    ASSERT_NE(param, std::string::npos) << media.signal_url;
    const auto join_request = media.signal_url.substr(param + key.size());
    // The fake peer offers "v=0"; the first offer has id 1.
    EXPECT_EQ(join_request, encode_join_request_param("v=0", 1, c.named));
    EXPECT_NE(testing::voice_frames::base64url_decode(join_request).find(c.named), std::string::npos);
  }
}

TEST(VoiceFacility, RefusedCallsSayWhyAndStartNoMedia) {
  FakeMedia media;
  FakeAppHandle app;
  auto facility = make_voice_facility([&] { return media.backend(); });
  // Leaving or a page going before any room touches no media at all.
  call_ok(*facility, app, "leave");
  facility->page_gone();
  EXPECT_EQ(media.backends_made, 0);

  struct Case {
    std::string command;
    Json args;
    std::string starts_with;
  };
  const std::vector<Case> cases = {
      {"join", {{"url", "ws://127.0.0.1:7880"}}, "invalid args `token` for command `join`"},
      {"join", {{"url", "file:///etc/passwd"}, {"token", "t"}}, "invalid args `url` for command `join`"},
      {"set_microphone", {{"enabled", "yes"}}, "invalid args `enabled` for command `set_microphone`"},
      {"set_microphone", {{"enabled", true}}, "no joined room allows the microphone"},
      {"pick_input", {{"deviceId", "mic-1"}}, "no joined room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call_error(*facility, app, c.command, c.args).rfind(c.starts_with, 0), 0u);
  }
  EXPECT_TRUE(media.sent.empty());
  EXPECT_EQ(media.signal, nullptr);
}

}  // namespace
}  // namespace tarvo::platform
