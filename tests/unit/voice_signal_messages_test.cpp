// The signalling frames a voice room writes and reads, checked field by field against the
// server's published message layout.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/voice/protobuf_wire.h"
#include "platform/voice/signal_messages.h"
#include "support/voice_server_frames.h"

namespace tarvo::platform::voice {
namespace {

using testing::voice_frames::base64url_decode;

// The fields of one message as number -> values, nested messages as their raw bytes.
struct Fields {
  std::string bytes;  // owned: the fields point into it
  std::vector<ProtoField> all;
  explicit Fields(std::string_view data) : bytes(data) {
    ProtoReader reader(bytes);
    while (auto field = reader.next()) all.push_back(*field);
    EXPECT_FALSE(reader.failed());
  }
  [[nodiscard]] std::optional<ProtoField> one(std::uint32_t number) const {
    std::optional<ProtoField> found;
    for (const auto& f : all)
      if (f.number == number) {
        EXPECT_FALSE(found) << "field " << number << " twice";
        found = f;
      }
    return found;
  }
  [[nodiscard]] std::string text(std::uint32_t number) const {
    auto f = one(number);
    return f ? std::string(f->bytes) : std::string();
  }
  [[nodiscard]] std::uint64_t number(std::uint32_t n) const {
    auto f = one(n);
    return f ? f->value : 0;
  }
};

TEST(VoiceSignalMessages, TheJoinRequestCarriesTheOfferUncompressedInUrlSafeBase64) {
  const std::string sdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  const std::string param = encode_join_request_param(sdp, 1);
  EXPECT_EQ(param.find_first_of("+/="), std::string::npos);
  const std::string wrapped = base64url_decode(param);
  Fields outer(wrapped);
  EXPECT_EQ(outer.number(1), 0u);  // no compression
  const std::string join_bytes = outer.text(2);
  Fields join(join_bytes);
  Fields client(join.text(1));
  EXPECT_EQ(client.number(3), static_cast<std::uint64_t>(kProtocolVersion));
  EXPECT_EQ(Fields(join.text(2)).number(1), 1u);  // subscribes on its own
  Fields offer(join.text(6));
  EXPECT_EQ(offer.text(1), "offer");
  EXPECT_EQ(offer.text(2), sdp);
  EXPECT_EQ(offer.number(3), 1u);
}

TEST(VoiceSignalMessages, ClientFramesUseTheRequestFieldsOfTheirKind) {
  struct Case {
    std::string what;
    std::string frame;
    std::uint32_t field;
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> numbers;
  };
  const std::vector<Case> cases = {
      {"offer", encode_offer("sdp-o", 3), 1, {{1, "offer"}, {2, "sdp-o"}}, {{3, 3}}},
      {"answer", encode_answer("sdp-a", 7), 2, {{1, "answer"}, {2, "sdp-a"}}, {{3, 7}}},
      {"trickle",
       encode_trickle("{\"candidate\":\"c\"}", SignalTarget::subscriber),
       3,
       {{1, "{\"candidate\":\"c\"}"}},
       {{2, 1}}},
      // type audio (0, left out), source microphone
      {"add track", encode_add_microphone("TR_mic", false), 4, {{1, "TR_mic"}, {2, "microphone"}}, {{3, 0}, {8, 2}}},
      {"mute", encode_mute("TR_1", true), 5, {{1, "TR_1"}}, {{2, 1}}},
      {"unmute", encode_mute("TR_1", false), 5, {{1, "TR_1"}}, {{2, 0}}},
      // not reconnecting, reason: client initiated
      {"leave", encode_leave(), 8, {}, {{1, 0}, {2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fields frame(c.frame);
    ASSERT_EQ(frame.all.size(), 1u);
    ASSERT_EQ(frame.all[0].number, c.field);
    Fields inner(frame.all[0].bytes);
    for (const auto& [n, t] : c.texts) EXPECT_EQ(inner.text(n), t) << n;
    for (const auto& [n, v] : c.numbers) EXPECT_EQ(inner.number(n), v) << n;
  }
  Fields ping(encode_ping(1234567890123));
  EXPECT_EQ(ping.number(14), 1234567890123u);
}

TEST(VoiceSignalMessages, ServerFramesReadAsTheirKind) {
  namespace frames = testing::voice_frames;
  ParticipantInfo self{"PA_1", "alice", "Алиса", ParticipantState::active, true, {}};
  ParticipantInfo bob{"PA_2", "bob", "", ParticipantState::active, false, {}};
  JoinResponse join{"channel-3",
                    self,
                    {bob},
                    20,
                    5,
                    {{{"stun:stun.example:3478"}, "", ""},
                     {{"turn:turn.example:3478?transport=udp", "turns:turn.example:443"}, "user:1", "secret"}}};
  const auto joined = decode_signal_response(frames::join(join));
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->kind, SignalResponse::Kind::join);
  const auto& j = std::get<JoinResponse>(joined->message);
  EXPECT_EQ(j.room_name, "channel-3");
  EXPECT_EQ(j.participant.identity, "alice");
  EXPECT_EQ(j.participant.name, "Алиса");
  EXPECT_TRUE(j.participant.may_publish_microphone());
  ASSERT_EQ(j.other_participants.size(), 1u);
  EXPECT_EQ(j.other_participants[0].sid, "PA_2");
  EXPECT_FALSE(j.other_participants[0].may_publish_microphone());
  EXPECT_EQ(j.ping_timeout, 20);
  EXPECT_EQ(j.ping_interval, 5);
  ASSERT_EQ(j.ice_servers.size(), 2u);
  EXPECT_EQ(j.ice_servers[0].urls, std::vector<std::string>{"stun:stun.example:3478"});
  EXPECT_EQ(j.ice_servers[1].urls.size(), 2u);
  EXPECT_EQ(j.ice_servers[1].username, "user:1");
  EXPECT_EQ(j.ice_servers[1].credential, "secret");

  const auto answer = decode_signal_response(frames::answer("sdp-b", 1));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, SignalResponse::Kind::answer);
  EXPECT_EQ(std::get<SessionDescription>(answer->message).sdp, "sdp-b");

  const auto offer = decode_signal_response(frames::offer("sdp-c", 4));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->kind, SignalResponse::Kind::offer);
  EXPECT_EQ(std::get<SessionDescription>(offer->message).id, 4u);

  const auto speakers = decode_signal_response(frames::speakers({{"PA_2", 0.9f, true}, {"PA_1", 0, false}}));
  ASSERT_TRUE(speakers);
  const auto& s = std::get<SpeakersChanged>(speakers->message).speakers;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].active);
  EXPECT_FLOAT_EQ(s[0].level, 0.9f);
  EXPECT_FALSE(s[1].active);

  const auto sections = decode_signal_response(frames::media_sections(2, 1));
  ASSERT_TRUE(sections);
  EXPECT_EQ(sections->kind, SignalResponse::Kind::media_sections);
  EXPECT_EQ(std::get<MediaSectionsRequirement>(sections->message).audios, 2u);
  EXPECT_EQ(std::get<MediaSectionsRequirement>(sections->message).videos, 1u);

  const auto published = decode_signal_response(frames::track_published("TR_microphone", "TR_PA_1_1"));
  ASSERT_TRUE(published);
  EXPECT_EQ(std::get<TrackPublished>(published->message).track_sid, "TR_PA_1_1");
}

TEST(VoiceSignalMessages, PublishSourcesPackedOrNotDecideTheMicrophone) {
  struct Case {
    std::string what;
    std::string permission;
    bool microphone;
  };
  const std::vector<Case> cases = {
      {"no sources named: all", ProtoWriter().varint(2, 1).data(), true},
      {"packed, camera only", ProtoWriter().varint(2, 1).bytes(9, std::string("\x01", 1)).data(), false},
      {"packed, camera and microphone", ProtoWriter().varint(2, 1).bytes(9, std::string("\x01\x02", 2)).data(), true},
      {"unpacked microphone", ProtoWriter().varint(2, 1).varint(9, 2).data(), true},
      {"no publishing at all", ProtoWriter().varint(1, 1).data(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProtoWriter participant;
    participant.text(1, "PA_1").text(2, "alice").bytes(11, c.permission);
    ProtoWriter join;
    join.message(2, participant);
    const auto decoded = decode_signal_response(ProtoWriter().message(1, join).data());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<JoinResponse>(decoded->message).participant.may_publish_microphone(), c.microphone);
  }
}

TEST(VoiceSignalMessages, MalformedOrForeignFramesAreToldApart) {
  struct Case {
    std::string what;
    std::string bytes;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"empty frame", "", true},
      {"a message this client ignores (room update)", ProtoWriter().message(11, ProtoWriter().text(1, "x")).data(),
       true},
      {"truncated length", std::string("\x0a\x05\x01", 3), false},
      {"unterminated varint", std::string("\x08\xff\xff", 3), false},
      {"field number zero", std::string("\x00\x01", 2), false},
      {"join as a varint", std::string("\x08\x01", 2), false},
      {"unknown wire type", std::string("\x0b", 1), false},
      {"join whose participant is cut short", ProtoWriter().bytes(1, std::string("\x12\x09\x0a", 3)).data(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_signal_response(c.bytes);
    EXPECT_EQ(decoded.has_value(), c.readable);
    if (decoded) {
      EXPECT_EQ(decoded->kind, SignalResponse::Kind::other);
    }
  }
}

}  // namespace
}  // namespace tarvo::platform::voice
