// The signalling frames a voice room writes and reads, held against known answers that the
// protocol's own package gave (fixtures/signal-frames.json, made by tools/make-signal-frames.mjs):
// frames it encoded with what it reads from them, and the bytes it writes for each client message.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/voice/protobuf_wire.h"
#include "platform/voice/signal_messages.h"

namespace tarvo::platform::voice {
namespace {

// Checks the signalling decoder and encoders against recorded frames, then against short
// hand-written byte strings. A server frame goes from hex to bytes, through
// decode_signal_response, and then through the view overloads, which rebuild it as JSON in the
// fixture's shape so that one comparison covers all the fields they list. A client frame goes the
// other way: its arguments are passed to the encoder it names and the bytes are compared with the
// recorded ones. The fixture is parsed once, on first use, and both recorded-frame tests share it
// read-only.
const Json& fixture() {
  static const Json loaded = [] {
    std::ifstream in(std::string(TARVO_UNIT_FIXTURES) + "/signal-frames.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return loaded;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  // Testing i + 1 rather than size() - 1 keeps an empty string from wrapping the unsigned bound.
  // "0aff" gives the two bytes 0x0a and 0xff; an odd last digit would be dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// What the client keeps of a frame, in the fixture's shape.
Json view(const ParticipantInfo& p) {
  // Made an array from the start so that a participant with no sources compares as [] and not as
  // null.
  Json sources = Json::array();
  for (const auto s : p.can_publish_sources) sources.push_back(static_cast<std::uint32_t>(s));
  return {{"sid", p.sid},
          {"identity", p.identity},
          {"name", p.name},
          {"state", static_cast<std::uint32_t>(p.state)},
          {"can_publish", p.can_publish},
          {"can_publish_sources", sources},
          {"audio_tracks", p.audio_tracks}};
}

// Keeps the decoded order, so participants read in another order than the fixture lists them count
// as a mismatch.
Json view(const std::vector<ParticipantInfo>& all) {
  Json out = Json::array();
  for (const auto& p : all) out.push_back(view(p));
  return out;
}

Json view(const SessionDescription& d) { return {{"type", d.type}, {"sdp", d.sdp}, {"id", d.id}}; }

// The kind picks which alternative of the message is read. If the two disagree, std::get throws
// and the test fails instead of comparing the wrong payload. Each kind but `other` puts its
// payload under a key equal to the kind's own name.
Json view(const SignalResponse& response) {
  using Kind = SignalResponse::Kind;
  const auto& m = response.message;
  switch (response.kind) {
    case Kind::join: {
      const auto& j = std::get<JoinResponse>(m);
      Json ice = Json::array();
      for (const auto& s : j.ice_servers)
        ice.push_back({{"urls", s.urls}, {"username", s.username}, {"credential", s.credential}});
      return {{"kind", "join"},
              {"join",
               {{"room_name", j.room_name},
                {"participant", view(j.participant)},
                {"other_participants", view(j.other_participants)},
                {"ping_timeout", j.ping_timeout},
                {"ping_interval", j.ping_interval},
                {"ice_servers", ice}}}};
    }
    case Kind::answer:
      return {{"kind", "answer"}, {"answer", view(std::get<SessionDescription>(m))}};
    case Kind::offer:
      return {{"kind", "offer"}, {"offer", view(std::get<SessionDescription>(m))}};
    case Kind::trickle: {
      const auto& t = std::get<TrickleRequest>(m);
      return {{"kind", "trickle"},
              {"trickle", {{"candidate_init", t.candidate_init}, {"target", static_cast<std::uint32_t>(t.target)}}}};
    }
    case Kind::update:
      return {{"kind", "update"}, {"update", {{"participants", view(std::get<ParticipantUpdate>(m).participants)}}}};
    case Kind::track_published: {
      const auto& t = std::get<TrackPublished>(m);
      return {{"kind", "track_published"}, {"track_published", {{"cid", t.cid}, {"track_sid", t.track_sid}}}};
    }
    case Kind::leave:
      return {{"kind", "leave"}, {"leave", {{"can_reconnect", std::get<LeaveRequest>(m).can_reconnect}}}};
    case Kind::speakers_changed: {
      Json speakers = Json::array();
      // The level is compared exactly, with no tolerance: 0.5 matches, but a float 0.1 widened to
      // double is about 0.1000000015 and would not equal a fixture's 0.1.
      for (const auto& s : std::get<SpeakersChanged>(m).speakers)
        speakers.push_back({{"sid", s.sid}, {"level", static_cast<double>(s.level)}, {"active", s.active}});
      return {{"kind", "speakers_changed"}, {"speakers_changed", {{"speakers", speakers}}}};
    }
    case Kind::media_sections: {
      const auto& s = std::get<MediaSectionsRequirement>(m);
      return {{"kind", "media_sections"}, {"media_sections", {{"audios", s.audios}, {"videos", s.videos}}}};
    }
    case Kind::pong:
      // The timestamp is compared as decimal text, so a number in the fixture would not match.
      // Text also keeps digits that a JavaScript number loses above 2^53.
      return {{"kind", "pong"}, {"pong", {{"timestamp", std::to_string(std::get<Pong>(m).timestamp)}}}};
    case Kind::other:
      return {{"kind", "other"}};
  }
  // Reached only if kind holds none of the listed values; the null then differs from any expected
  // object.
  return nullptr;
}

TEST(VoiceSignalMessages, ServerFramesReadAsTheProtocolPackageReadsThem) {
  // Without this an empty list would let the loop pass having checked nothing.
  ASSERT_FALSE(fixture().at("server").empty());
  for (const auto& frame : fixture().at("server")) {
    SCOPED_TRACE(frame.at("name").get<std::string>());
    const auto decoded = decode_signal_response(from_hex(frame.at("frame").get<std::string>()));
    const auto& expected = frame.at("expect");
    // A null expectation means the frame must be refused. The streamed view(*decoded) is evaluated
    // only when the assertion fails, which is just when there is a value to dereference.
    if (expected.is_null()) {
      EXPECT_FALSE(decoded) << view(*decoded);
      continue;
    }
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(view(*decoded), expected);
  }
}

TEST(VoiceSignalMessages, ClientFramesAreTheBytesTheProtocolPackageWrites) {
  ASSERT_FALSE(fixture().at("client").empty());
  for (const auto& frame : fixture().at("client")) {
    SCOPED_TRACE(frame.at("name").get<std::string>());
    const auto& a = frame.at("args");
    const auto encoder = frame.at("encode").get<std::string>();
    // This encoder's result is compared as it stands with "param"; the others give raw bytes that
    // are compared with the hex in "frame".
    if (encoder == "join_request_param") {
      EXPECT_EQ(encode_join_request_param(a.at("sdp").get<std::string>(), a.at("id").get<std::uint32_t>(),
                                          a.at("version").get<std::string>()),
                frame.at("param").get<std::string>());
      continue;
    }
    std::string written;
    if (encoder == "offer") {
      written = encode_offer(a.at("sdp").get<std::string>(), a.at("id").get<std::uint32_t>());
    } else if (encoder == "answer") {
      written = encode_answer(a.at("sdp").get<std::string>(), a.at("id").get<std::uint32_t>());
    } else if (encoder == "trickle") {
      written = encode_trickle(a.at("candidate_init").get<std::string>(),
                               static_cast<SignalTarget>(a.at("target").get<std::uint32_t>()));
    } else if (encoder == "add_microphone") {
      written = encode_add_microphone(a.at("cid").get<std::string>(), a.at("muted").get<bool>());
    } else if (encoder == "mute") {
      written = encode_mute(a.at("track_sid").get<std::string>(), a.at("muted").get<bool>());
    } else if (encoder == "leave") {
      written = encode_leave();
    } else if (encoder == "ping") {
      written = encode_ping(std::stoll(a.at("millis").get<std::string>()));
    } else {
      // A name without a branch is a failure, not a skip; moving on avoids a second, misleading
      // mismatch against an empty string.
      ADD_FAILURE() << "no client encoder " << encoder;
      continue;
    }
    // Equality is byte for byte, so a frame with the same meaning but another field order fails.
    EXPECT_EQ(written, from_hex(frame.at("frame").get<std::string>()));
  }
}

// The wire reader's own cases: a varint that stops short is no value, in a field or packed.
TEST(VoiceSignalMessages, VarintsThatStopShortAreNoValue) {
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<std::uint64_t> value;
    std::size_t left;  // bytes left after it
  };
  // Each byte gives seven bits, lowest first, and its top bit says another follows. Nine bytes
  // fill 63 bits and the tenth adds the last, giving ~0ull. In the refused cases `left` equals the
  // whole input: a failed read must consume nothing.
  const std::vector<Case> cases = {
      {"one byte, more after it", std::string("\x05\x07", 2), 5, 1},
      {"the largest value, ten bytes", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10), ~0ull, 0},
      {"continued past ten bytes", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11), std::nullopt, 11},
      {"ends while continued", std::string("\x96", 1), std::nullopt, 1},
      {"nothing", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // take_varint advances this view, not c.bytes, so the value has to be read before the size is
    // checked.
    std::string_view rest = c.bytes;
    EXPECT_EQ(take_varint(rest), c.value);
    EXPECT_EQ(rest.size(), c.left);
  }

  struct Repeated {
    std::string what;
    ProtoField field;
    std::optional<std::vector<std::uint64_t>> values;
  };
  // The bodies passed in are string literals, so their bytes outlive the views held in the table.
  auto packed = [](std::string_view body) { return ProtoField{9, WireType::length_delimited, 0, body}; };
  // 0xac 0x02 is 44 + 2 * 128 = 300. An empty packed body succeeds with no values, unlike a
  // refusal. In 0x01 0x82 the first value is complete, yet the field as a whole is refused.
  const std::vector<Repeated> repeated = {
      {"packed", packed(std::string_view("\x01\x02\xac\x02", 4)), std::vector<std::uint64_t>{1, 2, 300}},
      {"packed and empty", packed(""), std::vector<std::uint64_t>{}},
      {"one unpacked value", {9, WireType::varint, 2, {}}, std::vector<std::uint64_t>{2}},
      {"packed, ending inside the last value", packed(std::string_view("\x01\x82", 2)), std::nullopt},
      {"packed, a lone continued byte", packed(std::string_view("\x80", 1)), std::nullopt},
      {"a fixed-size wire type", {9, WireType::fixed32, 2, {}}, std::nullopt},
  };
  for (const auto& c : repeated) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint64_t> values;
    const bool ok = append_varints(c.field, values);
    EXPECT_EQ(ok, c.values.has_value());
    // After a refusal the contents of `values` are left unchecked.
    if (c.values) EXPECT_EQ(values, *c.values);
  }
}

TEST(VoiceSignalMessages, MalformedOrForeignFramesAreToldApart) {
  struct Case {
    std::string what;
    std::string bytes;
    bool readable;
  };
  // A tag byte is the field number times eight plus the wire type: 0x0a is field 1 with a length,
  // here 5 with one byte following, and 0x0b is field 1 with wire type 3. The explicit lengths
  // matter for "\x00\x01", which would otherwise end at its zero byte. In the last case the outer
  // length is right and only the nested field, claiming 9 bytes with one left, is short, so the
  // inner failure must refuse the whole frame.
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
    // A readable frame here must come out as `other`, the empty one included; the guard is needed
    // because the check above does not stop the test.
    if (decoded) {
      EXPECT_EQ(decoded->kind, SignalResponse::Kind::other);
    }
  }
}

}  // namespace
}  // namespace tarvo::platform::voice
