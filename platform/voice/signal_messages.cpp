/*
 * Turns the media server's binary frames into typed messages and builds the client's own frames,
 * both in protobuf wire form. decode_signal_response walks a frame's top-level fields, has
 * `member` pick the slot in the SignalResponse, and passes the nested bytes to a reading function
 * that fills that slot in place. Those functions return false on malformed bytes and the decoder
 * then gives up the whole frame, so half-filled slots don't reach the caller. Going out, an inner
 * ProtoWriter is filled and wrapped under its request number, while the join request becomes
 * Base64 text for the URL. No state is kept between calls.
 */
#include "platform/voice/signal_messages.h"

#include <bit>
#include <utility>

#include "platform/voice/protobuf_wire.h"

namespace tarvo::platform::voice {

namespace {

// Field numbers of the server's published messages.
namespace request {
constexpr std::uint32_t offer = 1, answer = 2, trickle = 3, add_track = 4, mute = 5, leave = 8, ping = 14;
}
namespace response {
constexpr std::uint32_t join = 1, answer = 2, offer = 3, trickle = 4, update = 5, track_published = 6, leave = 8,
                        speakers_changed = 10, pong = 18, media_sections = 25;
}
constexpr std::uint32_t kDisconnectClientInitiated = 1;
constexpr std::uint32_t kSdkCpp = 10;

// Makes an owned copy, so a decoded message stays valid after the frame's buffer is gone.
std::string text_of(const ProtoField& field) { return std::string(field.bytes); }

// The source list may come as single varints or packed into one length-delimited field;
// append_varints gets both forms, and fixed-width fields under that number are skipped. Sources
// are added to what `info` already holds, so a permission sent in two parts adds up.
bool read_permission(std::string_view bytes, ParticipantInfo& info) {
  ProtoReader reader(bytes);
  std::vector<std::uint64_t> sources;
  while (auto field = reader.next()) {
    if (field->number == 2 && field->type == WireType::varint) info.can_publish = field->value != 0;
    if (field->number == 9 && field->type != WireType::fixed32 && field->type != WireType::fixed64 &&
        !append_varints(*field, sources))
      return false;
  }
  // A source number without an enumerator is kept, not dropped: the list must stay non-empty,
  // since may_publish_microphone reads an empty one as "every source". A grant of source 3 alone
  // thus refuses the microphone.
  for (const auto source : sources) info.can_publish_sources.push_back(static_cast<TrackSource>(source));
  // The loop ends both at the end of the bytes and at a malformed field; only failed() tells the
  // two apart. The other readers here end the same way.
  return !reader.failed();
}

// The id of an audio track; none for a track of another kind. A track is audio unless its type
// says otherwise (audio is the type's zero, so it is left out).
std::optional<std::string> audio_track_id(std::string_view bytes) {
  ProtoReader reader(bytes);
  std::uint64_t type = 0;
  std::string sid;
  while (auto field = reader.next()) {
    if (field->number == 1 && field->type == WireType::length_delimited) sid = text_of(*field);
    if (field->number == 2 && field->type == WireType::varint) type = field->value;
  }
  // A malformed track reads like one of another kind: it is left out, and the participant around
  // it still decodes. An audio track without an id yields an empty string, not none, so it still
  // counts as a track.
  if (reader.failed() || type != 0) return std::nullopt;
  return sid;
}

// Fills `info` in place: a repeated text or state field overwrites the earlier one, while tracks
// accumulate. A known field of an unexpected wire type is skipped; only broken bytes, here or in
// the permission, fail the participant.
bool read_participant(std::string_view bytes, ParticipantInfo& info) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    const bool delimited = field->type == WireType::length_delimited;
    switch (field->number) {
      case 1:
        if (delimited) info.sid = text_of(*field);
        break;
      case 2:
        if (delimited) info.identity = text_of(*field);
        break;
      case 3:
        if (field->type == WireType::varint) info.state = static_cast<ParticipantState>(field->value);
        break;
      case 4:
        if (!delimited) break;
        if (auto track = audio_track_id(field->bytes)) info.audio_tracks.push_back(std::move(*track));
        break;
      case 9:
        if (delimited) info.name = text_of(*field);
        break;
      case 11:
        if (delimited && !read_permission(field->bytes, info)) return false;
        break;
      default:
        break;
    }
  }
  return !reader.failed();
}

// `number` is the field that holds the participants in the enclosing message. They are appended to
// `into`, and those read before a malformed one remain there on failure, so the caller must drop
// the list when this returns false.
bool read_participants(std::string_view bytes, std::uint32_t number, std::vector<ParticipantInfo>& into) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->number != number || field->type != WireType::length_delimited) continue;
    ParticipantInfo info;
    if (!read_participant(field->bytes, info)) return false;
    into.push_back(std::move(info));
  }
  return !reader.failed();
}

bool read_ice_server(std::string_view bytes, IceServer& server) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->type != WireType::length_delimited) continue;
    if (field->number == 1) server.urls.push_back(text_of(*field));
    if (field->number == 2) server.username = text_of(*field);
    if (field->number == 3) server.credential = text_of(*field);
  }
  return !reader.failed();
}

bool read_join(std::string_view bytes, JoinResponse& join) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    const bool delimited = field->type == WireType::length_delimited;
    switch (field->number) {
      case 1:
        if (delimited) {
          ProtoReader room(field->bytes);
          while (auto part = room.next())
            if (part->number == 2 && part->type == WireType::length_delimited) join.room_name = text_of(*part);
          if (room.failed()) return false;
        }
        break;
      case 2:
        // Read straight into the join's own participant, so a second occurrence merges with the
        // first. The fields for other participants and ICE servers are lists: there, each
        // occurrence starts from a fresh object.
        if (delimited && !read_participant(field->bytes, join.participant)) return false;
        break;
      case 3:
        if (delimited) {
          ParticipantInfo other;
          if (!read_participant(field->bytes, other)) return false;
          join.other_participants.push_back(std::move(other));
        }
        break;
      case 5:
        if (delimited) {
          IceServer server;
          if (!read_ice_server(field->bytes, server)) return false;
          join.ice_servers.push_back(std::move(server));
        }
        break;
      case 10:
        // Protobuf sends a negative int32 as a sign-extended 64-bit varint; keeping the low 32
        // bits restores it, so 0xFFFFFFFFFFFFFFFF reads as -1.
        if (field->type == WireType::varint) join.ping_timeout = static_cast<std::int32_t>(field->value);
        break;
      case 11:
        if (field->type == WireType::varint) join.ping_interval = static_cast<std::int32_t>(field->value);
        break;
      default:
        break;
    }
  }
  return !reader.failed();
}

// Serves answers and offers alike. Protobuf leaves out a zero id, so an absent one keeps the
// default 0.
bool read_description(std::string_view bytes, SessionDescription& description) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->number == 1 && field->type == WireType::length_delimited) description.type = text_of(*field);
    if (field->number == 2 && field->type == WireType::length_delimited) description.sdp = text_of(*field);
    if (field->number == 3 && field->type == WireType::varint)
      description.id = static_cast<std::uint32_t>(field->value);
  }
  return !reader.failed();
}

// An absent target means the publisher, since that is the enum's zero and zeros are left out on
// the wire.
bool read_trickle(std::string_view bytes, TrickleRequest& trickle) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->number == 1 && field->type == WireType::length_delimited) trickle.candidate_init = text_of(*field);
    if (field->number == 2 && field->type == WireType::varint) trickle.target = static_cast<SignalTarget>(field->value);
  }
  return !reader.failed();
}

bool read_track_published(std::string_view bytes, TrackPublished& published) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->type != WireType::length_delimited) continue;
    if (field->number == 1) published.cid = text_of(*field);
    if (field->number == 2) {
      ProtoReader track(field->bytes);
      while (auto part = track.next())
        if (part->number == 1 && part->type == WireType::length_delimited) published.track_sid = text_of(*part);
      if (track.failed()) return false;
    }
  }
  return !reader.failed();
}

bool read_speakers(std::string_view bytes, SpeakersChanged& changed) {
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    if (field->number != 1 || field->type != WireType::length_delimited) continue;
    SpeakerInfo speaker;
    ProtoReader inner(field->bytes);
    while (auto part = inner.next()) {
      if (part->number == 1 && part->type == WireType::length_delimited) speaker.sid = text_of(*part);
      // A float travels as its raw 32 bits. The value is narrowed first because bit_cast needs
      // equal sizes: 0x3F000000 becomes 0.5.
      if (part->number == 2 && part->type == WireType::fixed32)
        speaker.level = std::bit_cast<float>(static_cast<std::uint32_t>(part->value));
      if (part->number == 3 && part->type == WireType::varint) speaker.active = part->value != 0;
    }
    if (inner.failed()) return false;
    changed.speakers.push_back(std::move(speaker));
  }
  return !reader.failed();
}

// The frame's message as `T`. A member that comes again is one message in parts, merged into what
// came before as protobuf reads it; another member replaces it.
template <typename T>
T& member(SignalResponse& out, SignalResponse::Kind kind) {
  // The held type alone is not enough to go by: an answer and an offer are both a
  // SessionDescription. Without the kind check, an offer following an answer in one frame would
  // inherit whatever fields it left out itself.
  if (out.kind != kind || !std::holds_alternative<T>(out.message)) out.message = T{};
  out.kind = kind;
  return std::get<T>(out.message);
}

std::string base64url(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Room for the padded length, which is an upper bound here: 4 bytes reserve 8 characters and use
  // 6.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended where char is
    // signed, which would spoil the bits of their neighbours. "Man" gives 0x4D616E, cut into four
    // groups of six bits: "TWFu".
    const std::uint32_t n = (static_cast<std::uint8_t>(data[i]) << 16) | (static_cast<std::uint8_t>(data[i + 1]) << 8) |
                            static_cast<std::uint8_t>(data[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // One byte left over fills two characters, its last four bits padded with zeros: "M" gives "TQ".
  // Two bytes fill three: "Ma" gives "TWE". With nothing left over, neither branch runs.
  if (i + 1 == data.size()) {
    const std::uint32_t n = static_cast<std::uint8_t>(data[i]) << 16;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
  } else if (i + 2 == data.size()) {
    const std::uint32_t n = (static_cast<std::uint8_t>(data[i]) << 16) | (static_cast<std::uint8_t>(data[i + 1]) << 8);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
  }
  return out;
}

// A client frame is one outer field whose number says which request it holds. The ping does not
// come through here, as its field is a plain number without an inner message.
std::string request_frame(std::uint32_t field, const ProtoWriter& inner) {
  return ProtoWriter().message(field, inner).data();
}

// Shared by the offer inside the join request and by later offers and answers, so the three have
// the same layout.
ProtoWriter description(std::string_view type, std::string_view sdp, std::uint32_t id) {
  ProtoWriter w;
  w.text(1, type).text(2, sdp).varint(3, id);
  return w;
}

}  // namespace

// can_publish decides first: without it, a listed microphone does not help. With it, an empty list
// allows the microphone, {camera} refuses it and {camera, microphone} allows it.
bool ParticipantInfo::may_publish_microphone() const {
  if (!can_publish) return false;
  if (can_publish_sources.empty()) return true;
  for (const auto source : can_publish_sources)
    if (source == TrackSource::microphone) return true;
  return false;
}

// An empty frame, or one with only unknown fields, is well formed and comes back as Kind::other.
// When several known fields differ in kind, the last one stands.
std::optional<SignalResponse> decode_signal_response(std::string_view bytes) {
  SignalResponse out;
  using Kind = SignalResponse::Kind;
  ProtoReader reader(bytes);
  while (auto field = reader.next()) {
    const bool delimited = field->type == WireType::length_delimited;
    bool ok = true;
    switch (field->number) {
      case response::join:
        // At this level a known field of the wrong wire type rejects the frame, whereas the nested
        // readers skip such a field.
        if (!delimited) return std::nullopt;
        ok = read_join(field->bytes, member<JoinResponse>(out, Kind::join));
        break;
      case response::answer:
      case response::offer: {
        if (!delimited) return std::nullopt;
        const auto kind = field->number == response::answer ? Kind::answer : Kind::offer;
        ok = read_description(field->bytes, member<SessionDescription>(out, kind));
        break;
      }
      case response::trickle:
        if (!delimited) return std::nullopt;
        ok = read_trickle(field->bytes, member<TrickleRequest>(out, Kind::trickle));
        break;
      case response::update:
        if (!delimited) return std::nullopt;
        // Participants of a second update field in the same frame are appended to those of the
        // first.
        ok = read_participants(field->bytes, 1, member<ParticipantUpdate>(out, Kind::update).participants);
        break;
      case response::track_published:
        if (!delimited) return std::nullopt;
        ok = read_track_published(field->bytes, member<TrackPublished>(out, Kind::track_published));
        break;
      case response::leave: {
        if (!delimited) return std::nullopt;
        // can_reconnect stays false unless the server says otherwise, so an empty leave message
        // means no reconnecting.
        auto& leave = member<LeaveRequest>(out, Kind::leave);
        ProtoReader inner(field->bytes);
        while (auto part = inner.next())
          if (part->number == 1 && part->type == WireType::varint) leave.can_reconnect = part->value != 0;
        ok = !inner.failed();
        break;
      }
      case response::speakers_changed:
        if (!delimited) return std::nullopt;
        ok = read_speakers(field->bytes, member<SpeakersChanged>(out, Kind::speakers_changed));
        break;
      case response::media_sections: {
        if (!delimited) return std::nullopt;
        auto& wanted = member<MediaSectionsRequirement>(out, Kind::media_sections);
        ProtoReader inner(field->bytes);
        while (auto part = inner.next()) {
          if (part->type != WireType::varint) continue;
          if (part->number == 1) wanted.audios = static_cast<std::uint32_t>(part->value);
          if (part->number == 2) wanted.videos = static_cast<std::uint32_t>(part->value);
        }
        ok = !inner.failed();
        break;
      }
      case response::pong:
        if (field->type != WireType::varint) return std::nullopt;
        member<Pong>(out, Kind::pong).timestamp = static_cast<std::int64_t>(field->value);
        break;
      // Unknown fields are passed over without touching `out`, so a message this client does not
      // know cannot make the frame fail.
      default:
        break;
    }
    if (!ok) return std::nullopt;
  }
  // Damage after a complete message still rejects the frame, including the message already read.
  if (reader.failed()) return std::nullopt;
  return out;
}

// Built from the inside out: client info, settings and offer go into the join request, whose bytes
// go into the wrapper. `offer_id` should be the number given to SectionNegotiation::restart, which
// counts on from it: after a join with 1, the next offer is 2.
std::string encode_join_request_param(std::string_view offer_sdp, std::uint32_t offer_id,
                                      std::string_view client_version) {
  ProtoWriter client_info;
  client_info.varint(1, kSdkCpp).text(2, client_version).varint(3, kProtocolVersion).text(4, "linux");
  ProtoWriter settings;
  settings.boolean(1, true);  // subscribe to everyone's audio on its own
  ProtoWriter join;
  join.message(1, client_info).message(2, settings).message(6, description("offer", offer_sdp, offer_id));
  ProtoWriter wrapped;
  wrapped.varint(1, 0).bytes(2, join.data());  // not compressed
  return base64url(wrapped.data());
}

std::string encode_offer(std::string_view sdp, std::uint32_t id) {
  return request_frame(request::offer, description("offer", sdp, id));
}

std::string encode_answer(std::string_view sdp, std::uint32_t id) {
  return request_frame(request::answer, description("answer", sdp, id));
}

std::string encode_trickle(std::string_view candidate_init, SignalTarget target) {
  ProtoWriter w;
  w.text(1, candidate_init).varint(2, static_cast<std::uint32_t>(target));
  return request_frame(request::trickle, w);
}

std::string encode_add_microphone(std::string_view cid, bool muted) {
  ProtoWriter w;
  // type 0 is audio
  w.text(1, cid).text(2, "microphone").boolean(6, muted).varint(8, static_cast<std::uint32_t>(TrackSource::microphone));
  return request_frame(request::add_track, w);
}

// `track_sid` is the id that read_track_published takes from the server's reply, not the `cid`
// sent with encode_add_microphone.
std::string encode_mute(std::string_view track_sid, bool muted) {
  ProtoWriter w;
  w.text(1, track_sid).boolean(2, muted);
  return request_frame(request::mute, w);
}

std::string encode_leave() {
  ProtoWriter w;
  w.boolean(1, false).varint(2, kDisconnectClientInitiated);
  return request_frame(request::leave, w);
}

// The timestamp itself is the request, a member of a protobuf oneof. Such a member has to be
// written even when it is zero, or the frame would hold no request at all.
std::string encode_ping(std::int64_t millis) {
  return ProtoWriter().oneof_varint(request::ping, static_cast<std::uint64_t>(millis)).data();
}

}  // namespace tarvo::platform::voice
