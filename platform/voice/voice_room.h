#pragma once

// One voice room as the page sees it: the signalling session with the media server, the peer
// connection that carries the audio, who is in the room and who speaks, and the microphone.
// Portable: the WebSocket, the peer connection and the timer come in through the interfaces
// below, so the whole state machine runs against fakes in tests. Every call and every callback
// happens on one thread (the window's event loop).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/voice/ice_settings.h"
#include "platform/voice/room_roster.h"
#include "platform/voice/section_negotiation.h"
#include "platform/voice/signal_url.h"
#include "platform/voice/signal_messages.h"

namespace tarvo::platform::voice {

// What the signalling socket reports. A socket calls nothing after close().
class SignalEvents {
 public:
  virtual ~SignalEvents() = default;
  virtual void on_signal_open() = 0;
  virtual void on_signal_frame(std::string_view frame) = 0;
  // The socket could not open or has closed; `reason` never carries the address.
  virtual void on_signal_closed(std::string_view reason) = 0;
};

class SignalSocket {
 public:
  virtual ~SignalSocket() = default;
  virtual void send(std::string frame) = 0;
  virtual void close() = 0;
};

// Opens the signalling WebSocket at `url`, which holds the access token: an opener never logs it.
using SignalOpener = std::function<std::unique_ptr<SignalSocket>(const std::string& url, SignalEvents& events)>;

// What the peer connection reports. A peer calls nothing after close().
class PeerEvents {
 public:
  virtual ~PeerEvents() = default;
  virtual void on_local_candidate(std::uint32_t mline_index, std::string_view candidate) = 0;
  // The media path to the server stands (ICE and DTLS done).
  virtual void on_peer_connected() = 0;
  virtual void on_peer_failed() = 0;
};

// The peer connection that publishes the microphone and plays what others send. Its microphone
// section exists from the start, so the first offer already carries it; the capture behind it
// starts only with start_microphone. Receiving sections come one per track the server wants to
// send, each new when added: webrtcbin cannot turn a section it has negotiated to another
// direction, so a section offered early and answered unused could never carry a track later.
class MediaPeer {
 public:
  virtual ~MediaPeer() = default;
  // Answers the first offer's SDP, or an empty text when none could be made. The offer becomes
  // the local description only with the answer, so ICE gathers once, with the server's settings.
  virtual void create_offer(std::function<void(std::string sdp)> done) = 0;
  // Where ICE looks; called with the join, before the answer.
  virtual void use_ice(const IceSettings& settings) = 0;
  virtual void apply_answer(const std::string& sdp) = 0;
  // Adds receiving audio sections for tracks the server wants to send and answers the new
  // offer's SDP (an empty text when none could be made).
  virtual void add_receive_sections(std::uint32_t audios, std::function<void(std::string sdp)> done) = 0;
  // Answers a renegotiation the server starts; an empty text when it cannot be answered.
  virtual void answer_offer(const std::string& sdp, std::function<void(std::string sdp)> done) = 0;
  virtual void add_remote_candidate(std::uint32_t mline_index, const std::string& candidate) = 0;
  // Starts capture on the input (empty: the system's default). False when there is none.
  virtual bool start_microphone(const std::string& device_id) = 0;
  // Moves a started capture to exactly this input; false, keeping the old one, when it cannot.
  virtual bool switch_input(const std::string& device_id) = 0;
  // Sends the captured audio or silence.
  virtual void set_microphone_live(bool live) = 0;
  // The track id the offer names for the microphone (the add-track request's cid).
  [[nodiscard]] virtual std::string microphone_track_id() const = 0;
  virtual void close() = 0;
};

using PeerFactory = std::function<std::unique_ptr<MediaPeer>(PeerEvents& events)>;

// A repeating timer; the returned function stops it.
using RepeatingTimer = std::function<std::function<void()>(int seconds, std::function<void()> tick)>;
// A timer that fires once; the returned function cancels it.
using OneShotTimer = std::function<std::function<void()>(int seconds, std::function<void()> fire)>;
// Runs a task later on the same thread, once the work already waiting there is done.
using Deferrer = std::function<void(std::function<void()> task)>;

enum class ConnectionState { disconnected, connecting, connected };
[[nodiscard]] std::string_view connection_state_name(ConnectionState state);

struct MicrophoneState {
  bool enabled = false;
  bool allowed = false;   // the grant lets this user publish the microphone
  bool pending = false;   // a switch is under way
  std::string device_id;  // the active input; "default" when it came without an id
};

class RoomObserver {
 public:
  virtual ~RoomObserver() = default;
  virtual void on_connection(ConnectionState state) = 0;
  // The user's own participant first, then the others in the order the room learned of them;
  // changes that come in a burst are reported once, as the list stands after the last.
  virtual void on_participants(const std::vector<RoomParticipant>& participants) = 0;
  virtual void on_microphone(const MicrophoneState& microphone) = 0;
};

// Receiving sections in one peer connection: others heard at one time. A section carrying a track
// costs the host about 0.4 MB and two threads (bench/voice-sections-bench.mjs), so 128 of them stay
// near 55 MB and 260 threads however hostile the server, and a community room of a hundred speakers
// is heard whole.
inline constexpr std::uint32_t kMaxReceiveSections = 128;

// How long a room waits for a server before it gives up, as the browser's media client does, and
// how many others it hears at one time.
struct RoomLimits {
  int join_seconds = 15;   // from the join to the server's join response
  int media_seconds = 15;  // from the join response to the media connection
  std::uint32_t receive_sections = kMaxReceiveSections;
};

struct RoomServices {
  SignalOpener open_signal;
  PeerFactory make_peer;
  RepeatingTimer every;
  OneShotTimer after;
  // Where participant reports wait, so a burst of frames reaches the page as one report; without
  // it each change is reported at once.
  Deferrer soon;
  // A steady clock: a step of the wall clock neither ends a healthy room nor keeps a dead one.
  std::function<std::int64_t()> now_ms;
  RoomLimits limits;
};

class VoiceRoom final : private SignalEvents, private PeerEvents {
 public:
  // `client_version` is the program's version, named to the server with each join.
  VoiceRoom(RoomServices services, RoomObserver& observer, std::string client_version = {});
  ~VoiceRoom() override;
  VoiceRoom(const VoiceRoom&) = delete;
  VoiceRoom& operator=(const VoiceRoom&) = delete;

  // Leaves any room first. Refuses an address that is no server URL, leaving the room as it was.
  [[nodiscard]] Expected<void> join(const std::string& server_url, const std::string& token);
  // Sends the leave request and releases the media; a room not joined stays as it is.
  void leave();
  // Refuses when no joined room allows the microphone, or no input can start it.
  [[nodiscard]] Expected<void> set_microphone(bool enabled);
  // Refuses when no room is joined or the input cannot take over.
  [[nodiscard]] Expected<void> pick_input(const std::string& device_id);

  [[nodiscard]] ConnectionState state() const { return state_; }
  [[nodiscard]] std::vector<RoomParticipant> participants() const;
  [[nodiscard]] const MicrophoneState& microphone() const { return microphone_; }

 private:
  void on_signal_open() override;
  void on_signal_frame(std::string_view frame) override;
  void on_signal_closed(std::string_view reason) override;
  void on_local_candidate(std::uint32_t mline_index, std::string_view candidate) override;
  void on_peer_connected() override;
  void on_peer_failed() override;

  void send(std::string frame);
  void joined(const JoinResponse& join);
  void ping();
  [[nodiscard]] std::int64_t now_ms() const;
  void update_participants(const std::vector<ParticipantInfo>& infos);
  void mark_speakers(const std::vector<SpeakerInfo>& speakers);
  void start_microphone();
  void track_published(const TrackPublished& published);
  void answered(const SessionDescription& answer);
  void server_offer(const SessionDescription& offer);
  void want_sections(const MediaSectionsRequirement& wanted);
  // Brings the marks of those whose audio the room cannot take up to date; true when one changed.
  bool mark_unheard();
  void remote_candidate(const TrickleRequest& trickle);
  void tear_down();
  void set_state(ConnectionState state);
  void report_participants();
  void send_participants();
  void report_microphone();
  void stop_timers();

  RoomServices services_;
  RoomObserver& observer_;
  std::string client_version_;
  ConnectionState state_ = ConnectionState::disconnected;
  std::unique_ptr<MediaPeer> peer_;
  std::unique_ptr<SignalSocket> socket_;
  bool socket_open_ = false;
  std::deque<std::string> unsent_;
  std::uint64_t generation_ = 0;  // answers of an earlier join are dropped
  std::string server_url_;
  SectionNegotiation sections_;
  RoomParticipant self_;
  RoomRoster others_;
  bool participants_due_ = false;  // a report waits in `soon`
  bool media_connected_ = false;
  MicrophoneState microphone_;
  std::string microphone_sid_;    // the server's id of the published microphone track
  std::string requested_device_;  // empty: the default input
  std::function<void()> stop_pings_;
  std::function<void()> stop_join_timer_;
  std::function<void()> stop_media_timer_;
  std::int64_t ping_timeout_ms_ = 0;  // 0: the server asked for no pings
  std::int64_t last_pong_ms_ = 0;
  // Tasks left in `soon` find the room gone through this.
  std::shared_ptr<VoiceRoom*> self_handle_ = std::make_shared<VoiceRoom*>(this);
};

}  // namespace tarvo::platform::voice
