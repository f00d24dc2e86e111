#pragma once

// The few messages of the media server's client signalling that a voice room needs, in their
// protobuf wire form, written by hand: a voice room speaks about a dozen of them, and their
// field numbers are part of the server's published protocol, so they never move.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo::platform::voice {

// The protocol revision this client speaks: the single-connection path, with the publisher's
// offer inside the join request.
inline constexpr int kProtocolVersion = 16;

enum class SignalTarget : std::uint32_t { publisher = 0, subscriber = 1 };
enum class TrackSource : std::uint32_t { unknown = 0, camera = 1, microphone = 2 };
enum class ParticipantState : std::uint32_t { joining = 0, joined = 1, active = 2, disconnected = 3 };

struct ParticipantInfo {
  std::string sid;
  std::string identity;
  std::string name;
  ParticipantState state = ParticipantState::joining;
  bool can_publish = false;
  // Empty means every source the grant covers.
  std::vector<TrackSource> can_publish_sources;
  // The ids of the audio tracks it has published, muted or not.
  std::vector<std::string> audio_tracks;

  [[nodiscard]] bool may_publish_microphone() const;
  [[nodiscard]] bool sends_audio() const { return !audio_tracks.empty(); }
};

struct SpeakerInfo {
  std::string sid;
  float level = 0;
  bool active = false;
};

// One entry of the server's ICE server list: STUN or TURN addresses and, for TURN, the
// credentials. The credentials are secrets of the session: never logged.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

struct JoinResponse {
  std::string room_name;
  ParticipantInfo participant;
  std::vector<ParticipantInfo> other_participants;
  std::int32_t ping_timeout = 0;   // seconds; 0: the server asks for no pings
  std::int32_t ping_interval = 0;  // seconds
  std::vector<IceServer> ice_servers;
};

struct SessionDescription {
  std::string type;
  std::string sdp;
  std::uint32_t id = 0;
};

struct TrickleRequest {
  std::string candidate_init;  // the candidate as a JSON RTCIceCandidateInit
  SignalTarget target = SignalTarget::publisher;
};

struct ParticipantUpdate {
  std::vector<ParticipantInfo> participants;
};

struct TrackPublished {
  std::string cid;
  std::string track_sid;
};

struct LeaveRequest {
  bool can_reconnect = false;
};

struct SpeakersChanged {
  std::vector<SpeakerInfo> speakers;
};

// The server wants this many more receiving sections in the connection, to send tracks on.
struct MediaSectionsRequirement {
  std::uint32_t audios = 0;
  std::uint32_t videos = 0;
};

struct Pong {
  std::int64_t timestamp = 0;
};

// One frame from the server. Messages this client has no use for read as std::monostate.
struct SignalResponse {
  enum class Kind {
    join,
    answer,
    offer,
    trickle,
    update,
    track_published,
    leave,
    speakers_changed,
    media_sections,
    pong,
    other
  };
  std::variant<std::monostate, JoinResponse, SessionDescription, TrickleRequest, ParticipantUpdate, TrackPublished,
               LeaveRequest, SpeakersChanged, MediaSectionsRequirement, Pong>
      message;
  Kind kind = Kind::other;
};

// Reads one server frame; none when the bytes are not a well-formed frame.
[[nodiscard]] std::optional<SignalResponse> decode_signal_response(std::string_view bytes);

// The `join_request` query value: the join request with the publisher's offer, wrapped
// uncompressed and in URL-safe Base64 without padding. `client_version` is the program's own
// version, which the server records with the session.
[[nodiscard]] std::string encode_join_request_param(std::string_view offer_sdp, std::uint32_t offer_id,
                                                    std::string_view client_version);

// Client frames (SignalRequest).
[[nodiscard]] std::string encode_offer(std::string_view sdp, std::uint32_t id);
[[nodiscard]] std::string encode_answer(std::string_view sdp, std::uint32_t id);
[[nodiscard]] std::string encode_trickle(std::string_view candidate_init, SignalTarget target);
[[nodiscard]] std::string encode_add_microphone(std::string_view cid, bool muted);
[[nodiscard]] std::string encode_mute(std::string_view track_sid, bool muted);
[[nodiscard]] std::string encode_leave();
[[nodiscard]] std::string encode_ping(std::int64_t millis);

}  // namespace tarvo::platform::voice
