#include "platform/voice/voice_room.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/json.h"
#include "platform/voice/unheard_marks.h"

namespace tarvo::platform::voice {

namespace {

constexpr std::uint32_t kFirstOfferId = 1;

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string_view connection_state_name(ConnectionState state) {
  switch (state) {
    case ConnectionState::connecting:
      return "connecting";
    case ConnectionState::connected:
      return "connected";
    case ConnectionState::disconnected:
      break;
  }
  return "disconnected";
}

VoiceRoom::VoiceRoom(RoomServices services, RoomObserver& observer, std::string client_version)
    : services_(std::move(services)),
      observer_(observer),
      client_version_(std::move(client_version)),
      sections_(services_.limits.receive_sections, [this](std::string frame) { send(std::move(frame)); }) {}

VoiceRoom::~VoiceRoom() {
  ++generation_;
  stop_timers();
  if (socket_) socket_->close();
  if (peer_) peer_->close();
}

std::vector<RoomParticipant> VoiceRoom::participants() const {
  std::vector<RoomParticipant> all{self_};
  others_.append_to(all);
  return all;
}

void VoiceRoom::stop_timers() {
  for (auto* stop : {&stop_pings_, &stop_join_timer_, &stop_media_timer_})
    if (*stop) std::exchange(*stop, {})();
}

Expected<void> VoiceRoom::join(const std::string& server_url, const std::string& token) {
  // The address is checked before anything moves, so a refused call leaves the room as it was.
  if (!signal_url(server_url, token, "")) return failure("not a media server address");
  if (state_ != ConnectionState::disconnected) {
    leave();
  }
  const auto generation = ++generation_;
  self_ = {};
  others_.clear();
  microphone_ = {};
  microphone_sid_.clear();
  requested_device_.clear();
  server_url_ = server_url;
  ping_timeout_ms_ = 0;
  sections_.restart(kFirstOfferId);
  media_connected_ = false;
  set_state(ConnectionState::connecting);
  report_participants();
  report_microphone();
  peer_ = services_.make_peer(*this);
  // A room that cannot start its media ends at once; the state events tell the page so.
  if (!peer_) {
    tear_down();
    return {};
  }
  // A server that takes the connection and never answers would leave the join under way for good.
  if (services_.after) {
    stop_join_timer_ = services_.after(services_.limits.join_seconds, [this, generation] {
      stop_join_timer_ = {};
      if (generation == generation_ && state_ == ConnectionState::connecting) tear_down();
    });
  }
  peer_->create_offer([this, generation, server_url, token](std::string sdp) {
    if (generation != generation_) return;
    if (sdp.empty()) {
      tear_down();
      return;
    }
    const auto url = signal_url(server_url, token, encode_join_request_param(sdp, kFirstOfferId, client_version_));
    socket_ = services_.open_signal(*url, *this);
    if (!socket_ && generation == generation_) tear_down();
  });
  return {};
}

void VoiceRoom::leave() {
  if (state_ == ConnectionState::disconnected) return;
  if (socket_ && socket_open_) socket_->send(encode_leave());
  tear_down();
}

void VoiceRoom::tear_down() {
  ++generation_;
  sections_.stop();
  stop_timers();
  // Moved out first: closing may call back, and a callback must find the room already down.
  auto socket = std::move(socket_);
  auto peer = std::move(peer_);
  socket_open_ = false;
  unsent_.clear();
  if (socket) socket->close();
  if (peer) peer->close();
  // The user's own tile stays, as the room last knew it, without the speaking mark.
  self_.speaking = false;
  others_.clear();
  microphone_.enabled = false;
  microphone_.pending = false;
  microphone_.allowed = false;
  microphone_sid_.clear();
  set_state(ConnectionState::disconnected);
  report_participants();
  report_microphone();
}

void VoiceRoom::send(std::string frame) {
  if (!socket_) return;
  if (!socket_open_) {
    unsent_.push_back(std::move(frame));
    return;
  }
  socket_->send(std::move(frame));
}

void VoiceRoom::on_signal_open() {
  socket_open_ = true;
  while (!unsent_.empty()) {
    socket_->send(std::move(unsent_.front()));
    unsent_.pop_front();
  }
}

void VoiceRoom::on_signal_closed(std::string_view) {
  if (state_ != ConnectionState::disconnected) tear_down();
}

void VoiceRoom::on_peer_connected() {
  media_connected_ = true;
  if (stop_media_timer_) std::exchange(stop_media_timer_, {})();
}

void VoiceRoom::on_peer_failed() {
  if (state_ != ConnectionState::disconnected) leave();
}

void VoiceRoom::on_local_candidate(std::uint32_t mline_index, std::string_view candidate) {
  if (!peer_) return;
  OrderedJson init;
  init["candidate"] = std::string(candidate);
  init["sdpMid"] = std::to_string(mline_index);
  init["sdpMLineIndex"] = mline_index;
  send(encode_trickle(init.dump(), SignalTarget::publisher));
}

void VoiceRoom::on_signal_frame(std::string_view frame) {
  const auto response = decode_signal_response(frame);
  if (!response) return;  // a frame this client cannot read changes nothing
  using Kind = SignalResponse::Kind;
  switch (response->kind) {
    case Kind::join:
      joined(std::get<JoinResponse>(response->message));
      break;
    case Kind::answer:
      answered(std::get<SessionDescription>(response->message));
      break;
    case Kind::media_sections:
      want_sections(std::get<MediaSectionsRequirement>(response->message));
      break;
    case Kind::offer:
      server_offer(std::get<SessionDescription>(response->message));
      break;
    case Kind::trickle:
      remote_candidate(std::get<TrickleRequest>(response->message));
      break;
    case Kind::update:
      update_participants(std::get<ParticipantUpdate>(response->message).participants);
      break;
    case Kind::track_published:
      track_published(std::get<TrackPublished>(response->message));
      break;
    case Kind::speakers_changed:
      mark_speakers(std::get<SpeakersChanged>(response->message).speakers);
      break;
    case Kind::leave:
      tear_down();
      break;
    case Kind::pong:
      last_pong_ms_ = now_ms();
      break;
    case Kind::other:
      break;
  }
}

void VoiceRoom::joined(const JoinResponse& join) {
  if (state_ != ConnectionState::connecting) return;
  if (stop_join_timer_) std::exchange(stop_join_timer_, {})();
  self_ = {join.participant.sid, join.participant.identity, bounded_name(join.participant.name), false};
  others_.clear();
  for (const auto& other : join.other_participants) {
    if (other.state == ParticipantState::disconnected || other.sid == self_.sid) continue;
    others_.add(other);
  }
  microphone_.allowed = join.participant.may_publish_microphone();
  if (peer_) peer_->use_ice(ice_settings(server_url_, join.ice_servers));
  if (join.ping_interval > 0 && services_.every) {
    ping_timeout_ms_ = std::int64_t{join.ping_timeout} * 1000;
    last_pong_ms_ = now_ms();
    stop_pings_ = services_.every(join.ping_interval, [this] { ping(); });
  }
  // Joined, yet the media may never connect (no answer, no path): the room then ends as a lost
  // connection does, rather than showing a room that carries nothing.
  if (services_.after && !media_connected_) {
    const auto generation = generation_;
    stop_media_timer_ = services_.after(services_.limits.media_seconds, [this, generation] {
      stop_media_timer_ = {};
      if (generation == generation_ && state_ == ConnectionState::connected) leave();
    });
  }
  set_state(ConnectionState::connected);
  report_participants();
  // The microphone goes live once the signalling connection stands: one attempt.
  if (microphone_.allowed) start_microphone();
  report_microphone();
}

// A server that stops answering pings is gone even while its socket looks open (a network that
// dropped away closes nothing): the room ends as when the connection closes.
void VoiceRoom::ping() {
  if (ping_timeout_ms_ > 0 && now_ms() - last_pong_ms_ > ping_timeout_ms_) {
    tear_down();
    return;
  }
  // The ping carries the wall-clock time, as servers expect; only the timeout needs the steady clock.
  if (socket_ && socket_open_) socket_->send(encode_ping(wall_clock_ms()));
}

std::int64_t VoiceRoom::now_ms() const { return services_.now_ms ? services_.now_ms() : 0; }

void VoiceRoom::answered(const SessionDescription& answer) {
  if (!peer_) return;
  peer_->apply_answer(answer.sdp);
  sections_.answered(*peer_, answer.sdp);
  if (mark_unheard()) report_participants();
}

void VoiceRoom::server_offer(const SessionDescription& offer) {
  if (!peer_ || !sections_.offered(offer.sdp)) return;
  if (mark_unheard()) report_participants();
  const auto generation = generation_;
  peer_->answer_offer(offer.sdp, [this, generation, id = offer.id](std::string sdp) {
    if (generation == generation_ && !sdp.empty()) send(encode_answer(sdp, id));
  });
}

void VoiceRoom::want_sections(const MediaSectionsRequirement& wanted) {
  if (!peer_ || state_ != ConnectionState::connected) return;
  sections_.wanted(*peer_, wanted.audios);
  if (mark_unheard()) report_participants();
}

bool VoiceRoom::mark_unheard() { return update_unheard_marks(others_, sections_.sections()); }

void VoiceRoom::start_microphone() {
  if (!peer_->start_microphone(requested_device_)) {
    microphone_.enabled = false;
    return;
  }
  microphone_.device_id = requested_device_.empty() ? "default" : requested_device_;
  peer_->set_microphone_live(true);
  microphone_.pending = true;
  send(encode_add_microphone(peer_->microphone_track_id(), false));
}

void VoiceRoom::track_published(const TrackPublished& published) {
  if (!peer_ || published.cid != peer_->microphone_track_id()) return;
  microphone_sid_ = published.track_sid;
  microphone_.pending = false;
  microphone_.enabled = true;
  report_microphone();
}

Expected<void> VoiceRoom::set_microphone(bool enabled) {
  if (state_ != ConnectionState::connected || !peer_ || !microphone_.allowed)
    return failure("no joined room allows the microphone");
  if (microphone_.pending) return failure("the microphone is switching");
  if (enabled == microphone_.enabled) return {};
  if (enabled && microphone_sid_.empty()) {
    start_microphone();
    report_microphone();
    if (!microphone_.pending) return failure("no audio input");
    return {};
  }
  peer_->set_microphone_live(enabled);
  send(encode_mute(microphone_sid_, !enabled));
  microphone_.enabled = enabled;
  report_microphone();
  return {};
}

Expected<void> VoiceRoom::pick_input(const std::string& device_id) {
  if (!peer_ || state_ != ConnectionState::connected) return failure("no joined room");
  if (microphone_sid_.empty() && !microphone_.pending) {
    // Nothing captures yet: the pick is where the next start of the microphone begins.
    requested_device_ = device_id;
    microphone_.device_id = device_id.empty() ? "default" : device_id;
    report_microphone();
    return {};
  }
  if (!peer_->switch_input(device_id)) return failure("the input cannot be opened");
  requested_device_ = device_id;
  microphone_.device_id = device_id.empty() ? "default" : device_id;
  report_microphone();
  return {};
}

void VoiceRoom::remote_candidate(const TrickleRequest& trickle) {
  if (!peer_) return;
  const Json init = Json::parse(trickle.candidate_init, nullptr, false);
  if (!init.is_object()) return;
  const auto candidate = init.find("candidate");
  const auto index = init.find("sdpMLineIndex");
  if (candidate == init.end() || !candidate->is_string()) return;
  const std::uint32_t mline = index != init.end() && index->is_number_unsigned() ? index->get<std::uint32_t>() : 0;
  const auto text = candidate->get<std::string>();
  if (text.empty()) return;  // the end-of-candidates mark
  peer_->add_remote_candidate(mline, text);
}

// The page hears of an update only when it changes the list: a server repeating itself, or
// sending more people than the room keeps, costs the page nothing.
void VoiceRoom::update_participants(const std::vector<ParticipantInfo>& infos) {
  if (state_ != ConnectionState::connected) return;
  bool changed = false;
  for (const auto& info : infos) {
    if (info.sid == self_.sid || info.identity == self_.identity) {
      if (auto name = bounded_name(info.name); name != self_.name) {
        self_.name = std::move(name);
        changed = true;
      }
      const bool allowed = info.may_publish_microphone();
      if (allowed != microphone_.allowed) {
        microphone_.allowed = allowed;
        report_microphone();
      }
      continue;
    }
    // An update lists every track its participant has: a track not listed was unpublished.
    sections_.stopped_sending(info.sid, info.state == ParticipantState::disconnected ? std::vector<std::string>{}
                                                                                     : info.audio_tracks);
    changed = others_.apply(info) || changed;
  }
  changed = mark_unheard() || changed;
  if (changed) report_participants();
}

void VoiceRoom::mark_speakers(const std::vector<SpeakerInfo>& speakers) {
  if (state_ != ConnectionState::connected) return;
  bool changed = false;
  for (const auto& speaker : speakers) {
    if (speaker.sid == self_.sid && self_.speaking != speaker.active) {
      self_.speaking = speaker.active;
      changed = true;
    }
    changed = others_.mark_speaking(speaker.sid, speaker.active) || changed;
  }
  if (changed) report_participants();
}

void VoiceRoom::set_state(ConnectionState state) {
  if (state == state_) return;
  state_ = state;
  observer_.on_connection(state);
}

// Every report carries the whole list, so reports that come in a burst go out as the last one.
void VoiceRoom::report_participants() {
  if (!services_.soon) return send_participants();
  if (participants_due_) return;
  participants_due_ = true;
  services_.soon([handle = std::weak_ptr<VoiceRoom*>(self_handle_)] {
    if (const auto room = handle.lock()) (*room)->send_participants();
  });
}

void VoiceRoom::send_participants() {
  participants_due_ = false;
  observer_.on_participants(participants());
}

void VoiceRoom::report_microphone() { observer_.on_microphone(microphone_); }

}  // namespace tarvo::platform::voice
