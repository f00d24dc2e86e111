#include "platform/voice/voice_room.h"

#include <algorithm>
#include <utility>

#include "platform/json.h"
#include "platform/voice/percent_encoding.h"

namespace tarvo::platform::voice {

namespace {

constexpr std::uint32_t kFirstOfferId = 1;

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

std::optional<std::string> signal_url(std::string_view server_url, std::string_view token,
                                      std::string_view join_request) {
  std::string base;
  for (const auto& [from, to] : {std::pair{"wss://", "wss://"}, std::pair{"ws://", "ws://"},
                                 std::pair{"https://", "wss://"}, std::pair{"http://", "ws://"}}) {
    const std::string_view prefix = from;
    if (server_url.size() > prefix.size() && server_url.substr(0, prefix.size()) == prefix) {
      base = std::string(to) + std::string(server_url.substr(prefix.size()));
      break;
    }
  }
  if (base.empty() || base.find_first_of("?# \t\r\n") != std::string::npos) return std::nullopt;
  while (base.ends_with('/')) base.pop_back();
  return base + "/rtc/v1?access_token=" + percent_encoded(token) + "&join_request=" + percent_encoded(join_request);
}

VoiceRoom::VoiceRoom(RoomServices services, RoomObserver& observer, std::string client_version)
    : services_(std::move(services)), observer_(observer), client_version_(std::move(client_version)) {}

VoiceRoom::~VoiceRoom() {
  ++generation_;
  if (stop_pings_) stop_pings_();
  if (socket_) socket_->close();
  if (peer_) peer_->close();
}

std::vector<RoomParticipant> VoiceRoom::participants() const {
  std::vector<RoomParticipant> all{self_};
  all.insert(all.end(), others_.begin(), others_.end());
  return all;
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
  last_offer_id_ = kFirstOfferId;
  offer_outstanding_ = true;
  renegotiation_due_ = false;
  sections_due_ = 0;
  set_state(ConnectionState::connecting);
  report_participants();
  report_microphone();
  peer_ = services_.make_peer(*this);
  // A room that cannot start its media ends at once; the state events tell the page so.
  if (!peer_) {
    tear_down();
    return {};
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
  if (stop_pings_) std::exchange(stop_pings_, {})();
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
  const auto generation = generation_;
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
    case Kind::offer: {
      if (!peer_) break;
      const auto& offer = std::get<SessionDescription>(response->message);
      peer_->answer_offer(offer.sdp, [this, generation, id = offer.id](std::string sdp) {
        if (generation == generation_ && !sdp.empty()) send(encode_answer(sdp, id));
      });
      break;
    }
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
  self_ = {join.participant.sid, join.participant.identity, join.participant.name, false};
  others_.clear();
  for (const auto& other : join.other_participants) {
    if (other.state == ParticipantState::disconnected || other.sid == self_.sid) continue;
    others_.push_back({other.sid, other.identity, other.name, false});
  }
  microphone_.allowed = join.participant.may_publish_microphone();
  if (peer_) peer_->use_ice(ice_settings(server_url_, join.ice_servers));
  if (join.ping_interval > 0 && services_.every) {
    ping_timeout_ms_ = std::int64_t{join.ping_timeout} * 1000;
    last_pong_ms_ = now_ms();
    stop_pings_ = services_.every(join.ping_interval, [this] { ping(); });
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
  if (socket_ && socket_open_) socket_->send(encode_ping(now_ms()));
}

std::int64_t VoiceRoom::now_ms() const { return services_.now_ms ? services_.now_ms() : 0; }

void VoiceRoom::answered(const SessionDescription& answer) {
  if (!peer_) return;
  peer_->apply_answer(answer.sdp);
  offer_outstanding_ = false;
  if (renegotiation_due_) renegotiate();
}

// A voice room receives audio only: sections asked for video are not added.
void VoiceRoom::want_sections(const MediaSectionsRequirement& wanted) {
  if (!peer_ || state_ != ConnectionState::connected) return;
  if (wanted.audios == 0 && wanted.videos > 0) return;
  sections_due_ += wanted.audios;
  renegotiation_due_ = true;
  // One offer at a time: a request that comes while one is out waits for its answer.
  if (!offer_outstanding_) renegotiate();
}

void VoiceRoom::renegotiate() {
  const auto audios = std::exchange(sections_due_, 0);
  renegotiation_due_ = false;
  offer_outstanding_ = true;
  const auto generation = generation_;
  peer_->add_receive_sections(audios, [this, generation](std::string sdp) {
    if (generation != generation_) return;
    if (sdp.empty()) {
      offer_outstanding_ = false;
      return;
    }
    send(encode_offer(sdp, ++last_offer_id_));
  });
}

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

void VoiceRoom::update_participants(const std::vector<ParticipantInfo>& infos) {
  if (state_ != ConnectionState::connected) return;
  for (const auto& info : infos) {
    if (info.sid == self_.sid || info.identity == self_.identity) {
      self_.name = info.name;
      const bool allowed = info.may_publish_microphone();
      if (allowed != microphone_.allowed) {
        microphone_.allowed = allowed;
        report_microphone();
      }
      continue;
    }
    auto known = std::ranges::find_if(others_, [&](const RoomParticipant& p) { return p.sid == info.sid; });
    if (info.state == ParticipantState::disconnected) {
      if (known != others_.end()) others_.erase(known);
    } else if (known != others_.end()) {
      known->identity = info.identity;
      known->name = info.name;
    } else {
      others_.push_back({info.sid, info.identity, info.name, false});
    }
  }
  report_participants();
}

void VoiceRoom::mark_speakers(const std::vector<SpeakerInfo>& speakers) {
  if (state_ != ConnectionState::connected) return;
  for (const auto& speaker : speakers) {
    if (speaker.sid == self_.sid) self_.speaking = speaker.active;
    for (auto& other : others_)
      if (other.sid == speaker.sid) other.speaking = speaker.active;
  }
  report_participants();
}

void VoiceRoom::set_state(ConnectionState state) {
  if (state == state_) return;
  state_ = state;
  observer_.on_connection(state);
}

void VoiceRoom::report_participants() { observer_.on_participants(participants()); }

void VoiceRoom::report_microphone() { observer_.on_microphone(microphone_); }

}  // namespace tarvo::platform::voice
