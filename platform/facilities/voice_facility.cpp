/*
 * Serves the page's voice commands over one VoiceState shared by the command handlers and the two
 * lifecycle hooks. Requests go down through it to the room, and the room reports back through the
 * observer methods, which turn its changes into JSON events for the page. The backend is built by
 * the first command that needs it: join, set_microphone, pick_input or list_inputs; the first
 * three also create the room. A resolved call means only that the room took the request; later
 * changes arrive as events.
 */
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_records.h"
#include "platform/facilities/facilities.h"
#include "platform/voice/voice_room.h"

namespace tarvo::platform {

namespace {

using voice::ConnectionState;
using voice::MicrophoneState;
using voice::RoomParticipant;

// The room of the page and the events it sends. The media stack starts with the first join, so
// a session that never opens a voice channel never loads it.
class VoiceState final : public voice::RoomObserver {
 public:
  explicit VoiceState(std::function<voice::VoiceBackend()> make_backend) : make_backend_(std::move(make_backend)) {}

  // Stores the app before the room exists, so an event sent while the room is being built already
  // has somewhere to go.
  voice::VoiceRoom& room(AppHandle& app) {
    app_ = &app;
    if (!room_) {
      // Replaces a backend that inputs() may have made earlier; no room exists at this point that
      // could be using it.
      backend_ = make_backend_();
      room_ = std::make_unique<voice::VoiceRoom>(backend_->services, *this, app.records().identity.version);
    }
    return *room_;
  }
  // Null until room() has run. Since set_microphone and pick_input also go through room(), a
  // non-null result does not prove that a join took place.
  voice::VoiceRoom* joined_room() { return room_.get(); }
  // Needs the backend but no room, so devices can be listed before joining. A backend without a
  // list_inputs function gives an empty list.
  std::vector<voice::AudioInput> inputs() {
    if (!backend_) backend_ = make_backend_();
    return backend_->list_inputs ? backend_->list_inputs() : std::vector<voice::AudioInput>{};
  }
  void shut_down() {
    // The room goes first: events it sends while being destroyed still find app_, and emit drops
    // whatever comes after.
    room_.reset();
    app_ = nullptr;
  }

 private:
  void on_connection(ConnectionState state) override {
    OrderedJson payload;
    payload["state"] = std::string(voice::connection_state_name(state));
    emit("voice-connection", std::move(payload));
  }
  void on_participants(const std::vector<RoomParticipant>& participants) override {
    emit("voice-participants", voice_participants_payload(participants));
  }
  void on_microphone(const MicrophoneState& microphone) override {
    OrderedJson payload;
    payload["enabled"] = microphone.enabled;
    payload["allowed"] = microphone.allowed;
    payload["pending"] = microphone.pending;
    payload["deviceId"] = microphone.device_id;
    emit("voice-microphone", std::move(payload));
  }
  void emit(std::string_view event, OrderedJson payload) {
    if (app_) app_->emit(event, std::move(payload));
  }

  std::function<voice::VoiceBackend()> make_backend_;
  std::optional<voice::VoiceBackend> backend_;
  // Declared after backend_, so it is destroyed before the backend whose services it was given.
  std::unique_ptr<voice::VoiceRoom> room_;
  AppHandle* app_ = nullptr;
};

// Answers the call once the room has taken the request, or refuses it with the room's reason.
Expected<void> answer_done(CommandCall& call, const Expected<void>& done) {
  // The call stays unanswered here; run_command rejects it with the returned error. Resolving as
  // well would answer it twice.
  if (!done) return done;
  call.resolver.resolve(nullptr);
  return {};
}

// Both arguments are checked before room() is called, so a malformed call never builds the
// backend.
Expected<void> join(VoiceState& state, CommandCall& call, AppHandle& app) {
  const auto url = require_arg<std::string>(call, "url");
  if (!url) return failure(url.error());
  const auto token = require_arg<std::string>(call, "token");
  if (!token) return failure(token.error());
  // Whatever reason join gives for refusing, the page sees it reported against the url argument.
  if (auto joined = state.room(app).join(*url, *token); !joined) return invalid_arg(call, "url", joined.error());
  call.resolver.resolve(nullptr);
  return {};
}

// Without a room this still succeeds, and it does not create one just to leave it.
Expected<void> leave(VoiceState& state, CommandCall& call, AppHandle&) {
  if (auto* room = state.joined_room()) room->leave();
  call.resolver.resolve(nullptr);
  return {};
}

Expected<void> set_microphone(VoiceState& state, CommandCall& call, AppHandle& app) {
  const auto enabled = require_arg<bool>(call, "enabled");
  if (!enabled) return failure(enabled.error());
  return answer_done(call, state.room(app).set_microphone(*enabled));
}

Expected<void> list_inputs(VoiceState& state, CommandCall& call, AppHandle&) {
  // Starts as an array so that no devices gives [] and not null.
  Json list = Json::array();
  for (const auto& input : state.inputs()) list.push_back({{"deviceId", input.device_id}, {"label", input.label}});
  call.resolver.resolve(std::move(list));
  return {};
}

Expected<void> pick_input(VoiceState& state, CommandCall& call, AppHandle& app) {
  const auto device_id = require_arg<std::string>(call, "deviceId");
  if (!device_id) return failure(device_id.error());
  return answer_done(call, state.room(app).pick_input(*device_id));
}

}  // namespace

// One speaking participant gives
// {"participants":[{"identity":"u1","name":"Ann","speaking":true}]}; an empty room still gives an
// array, as [].
OrderedJson voice_participants_payload(const std::vector<voice::RoomParticipant>& participants) {
  OrderedJson list = OrderedJson::array();
  for (const auto& p : participants) {
    OrderedJson entry;
    entry["identity"] = p.identity;
    entry["name"] = p.name;
    entry["speaking"] = p.speaking;
    // Only when so: a room within its bound sends what it always sent.
    if (p.unheard) entry["unheard"] = true;
    list.push_back(std::move(entry));
  }
  OrderedJson payload;
  payload["participants"] = std::move(list);
  return payload;
}

std::unique_ptr<TableFacility> make_voice_facility(std::function<voice::VoiceBackend()> make_backend) {
  // Each handler and hook holds a share, so the state lives as long as the facility's table or
  // hooks do.
  auto state = std::make_shared<VoiceState>(std::move(make_backend));
  return std::make_unique<TableFacility>(
      "voice",
      CommandTable{
          {"join", with_state(state, join)},
          {"leave", with_state(state, leave)},
          {"list_inputs", with_state(state, list_inputs)},
          {"pick_input", with_state(state, pick_input)},
          {"set_microphone", with_state(state, set_microphone)},
      },
      [state] { state->shut_down(); },
      // A reloaded page knows nothing of the room: no microphone stays live behind it.
      [state] {
        // Leaves but keeps the room object, so the next page's join reuses it; only shut_down
        // destroys it.
        if (auto* room = state->joined_room()) room->leave();
      });
}

}  // namespace tarvo::platform
