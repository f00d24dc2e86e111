/*
 * Encodes the signalling frames a voice server sends, as protobuf bytes, for tests to feed to the
 * client's side. Most builders fill an inner message and hand it to frame, which wraps it as one
 * field of the outer message; that field's number is what tells the kinds apart. Names do not
 * travel on the wire, so the numbers here must agree with the ones the reader looks for. The
 * base64url decoder stands apart and keeps no link with the frames.
 */
#include "support/voice_server_frames.h"

#include <bit>

#include "platform/voice/protobuf_wire.h"

namespace tarvo::testing::voice_frames {

namespace {

ProtoWriter participant(const ParticipantInfo& p) {
  ProtoWriter permission;
  permission.boolean(1, true).boolean(2, p.can_publish);
  std::string sources;
  for (auto s : p.can_publish_sources) sources.push_back(static_cast<char>(s));
  // The values lie back to back in one packed field. One byte each is a whole varint just for
  // values below 128; a larger one would need more bytes.
  if (!sources.empty()) permission.bytes(9, sources);
  ProtoWriter w;
  w.text(1, p.sid).text(2, p.identity).varint(3, static_cast<std::uint32_t>(p.state));
  // Audio tracks: audio is the track type's zero, so only their ids are written.
  for (const auto& track : p.audio_tracks) w.message(4, ProtoWriter().text(1, track));
  w.text(9, p.name);
  w.message(11, permission);
  return w;
}

ProtoWriter description(std::string_view type, std::string_view sdp, std::uint32_t id) {
  ProtoWriter w;
  w.text(1, type).text(2, sdp).varint(3, id);
  return w;
}

std::string frame(std::uint32_t field, const ProtoWriter& inner) { return ProtoWriter().message(field, inner).data(); }

}  // namespace

std::string join(const JoinResponse& join) {
  ProtoWriter room;
  room.text(1, "RM_1").text(2, join.room_name);
  ProtoWriter w;
  w.message(1, room).message(2, participant(join.participant));
  for (const auto& other : join.other_participants) w.message(3, participant(other));
  for (const auto& server : join.ice_servers) {
    ProtoWriter entry;
    for (const auto& url : server.urls) entry.text(1, url);
    entry.text(2, server.username).text(3, server.credential);
    w.message(5, entry);
  }
  w.varint(10, static_cast<std::uint32_t>(join.ping_timeout))
      .varint(11, static_cast<std::uint32_t>(join.ping_interval));
  return frame(1, w);
}

std::string answer(std::string_view sdp, std::uint32_t id) { return frame(2, description("answer", sdp, id)); }
std::string offer(std::string_view sdp, std::uint32_t id) { return frame(3, description("offer", sdp, id)); }

std::string trickle(std::string_view candidate_init, SignalTarget target) {
  ProtoWriter w;
  w.text(1, candidate_init).varint(2, static_cast<std::uint32_t>(target));
  return frame(4, w);
}

std::string update(const std::vector<ParticipantInfo>& participants) {
  ProtoWriter w;
  for (const auto& p : participants) w.message(1, participant(p));
  return frame(5, w);
}

std::string track_published(std::string_view cid, std::string_view track_sid) {
  ProtoWriter track;
  track.text(1, track_sid);
  ProtoWriter w;
  w.text(1, cid).message(2, track);
  return frame(6, w);
}

std::string speakers(const std::vector<SpeakerInfo>& speakers) {
  ProtoWriter w;
  for (const auto& s : speakers) {
    ProtoWriter one;
    // A protobuf float travels as its raw 32 bits, so the level is reinterpreted rather than
    // converted to an integer.
    one.text(1, s.sid).fixed32(2, std::bit_cast<std::uint32_t>(s.level)).boolean(3, s.active);
    w.message(1, one);
  }
  return frame(10, w);
}

std::string media_sections(std::uint32_t audios, std::uint32_t videos) {
  ProtoWriter w;
  w.varint(1, audios).varint(2, videos);
  return frame(25, w);
}

std::string leave() { return frame(8, ProtoWriter()); }

// The number sits directly in the outer message as a varint, with no inner message, so frame is
// not used.
std::string pong(std::int64_t millis) { return ProtoWriter().varint(18, static_cast<std::uint64_t>(millis)).data(); }

std::string base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    // One character outside the alphabet, '=' padding included, empties the whole result.
    if (v < 0) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    // "TW" gives 19 and 22, twelve bits: the top eight are 0x4D, 'M', and four wait for the next
    // character. Bits left at the end are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

}  // namespace tarvo::testing::voice_frames
