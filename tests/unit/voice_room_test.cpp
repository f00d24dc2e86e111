// The voice room's state moves against a scripted server: a fake socket and a fake peer
// connection stand in for the WebSocket and webrtcbin, so every step is visible.

#include "platform/voice/voice_room.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/voice/protobuf_wire.h"
#include "support/voice_fakes.h"
#include "support/voice_server_frames.h"

namespace tarvo::platform::voice {
namespace {

namespace frames = testing::voice_frames;

// What the fakes saw, and the handles to push the server's side.
struct World : RoomObserver {
  std::vector<std::string> sent;  // client frames, by their request field name
  // Runs parallel to sent, index for index, for the tests that look inside a frame and not just at
  // its kind.
  std::vector<std::string> sent_bytes;
  // Stays empty until the room has an offer, because the address carries it.
  std::vector<std::string> urls;
  int sockets_closed = 0;
  // Counts only peers that were really built; a failed build returns before the increment, so this
  // can be compared with peers_closed.
  int peers_made = 0;
  int peers_closed = 0;
  // The three switches below make the fakes fail. They are read at the moment of the call, so a
  // test can flip one between two steps.
  bool microphone_opens = true;
  bool input_switch_works = true;
  bool peer_fails_to_build = false;
  // Devices that were opened, by the first start or by a switch; a refused attempt leaves no
  // entry. The first start passes "".
  std::vector<std::string> microphone_devices;
  std::vector<std::pair<std::uint32_t, std::string>> remote_candidates;
  std::vector<std::string> answers_applied;
  std::vector<std::string> peer_calls;  // use_ice, answer and receive-section requests, in order
  // Empty until use_ice is called, which tells a call with default settings from no call at all.
  std::optional<IceSettings> ice;
  // Held until the test runs it, which stands for the time a real pipeline needs to make an offer.
  // The offer_done and answer_done callbacks work the same way.
  std::function<void(std::string)> renegotiation_done;
  // Whether the fake peer is capturing, as opposed to what the room reports in the microphone
  // state; StateMoves compares the two.
  bool live = false;
  // Null while no socket is open. The steps that speak for the server assert on it, so a frame
  // sent to a closed room fails the test and does not reach a stale pointer.
  SignalEvents* signal = nullptr;
  PeerEvents* peer_events = nullptr;
  std::function<void(std::string)> offer_done;
  std::function<void(std::string)> answer_done;

  // Every reported change in order, so a test can also show that a refused join reported none.
  std::vector<ConnectionState> states;
  std::vector<RoomParticipant> participants;
  int participant_reports = 0;
  MicrophoneState microphone;
  // What waits for the end of the loop's turn, and the one-shot timers by their seconds.
  std::vector<std::function<void()>> deferred;
  // A multimap, as timers of the same length may run side by side, and because its iterators stay
  // valid while other timers come and go, which the cancel functions rely on.
  std::multimap<int, std::function<void()>> timers;
  // Keeps the length of every timer ever set, fired and cancelled ones included, while timers
  // holds only those still running.
  std::vector<int> timers_set;
  std::vector<std::string> offers_answered;

  void on_connection(ConnectionState state) override { states.push_back(state); }
  void on_participants(const std::vector<RoomParticipant>& p) override {
    participants = p;
    ++participant_reports;
  }
  void on_microphone(const MicrophoneState& m) override { microphone = m; }

  // The last report as short texts: "*" for a speaker, then the name, or the identity where the
  // name is empty. A speaking participant "bob" without a name reads "*bob", and the user's own
  // tile before the join response reads "".
  [[nodiscard]] std::vector<std::string> tiles() const {
    std::vector<std::string> out;
    for (const auto& p : participants)
      out.push_back(std::string(p.speaking ? "*" : "") + (p.name.empty() ? p.identity : p.name));
    return out;
  }
};

// Tells a client frame's kind from the number of its first field alone; the payload is opened only
// for the mute request, where one number serves both directions.
std::string request_name(const std::string& frame) {
  ProtoReader reader(frame);
  auto field = reader.next();
  // An empty or unreadable frame gives "?", so it shows up in a comparison of sent frames and is
  // not dropped.
  if (!field) return "?";
  switch (field->number) {
    case 1:
      return "offer";
    case 2:
      return "answer";
    case 3:
      return "trickle";
    case 4:
      return "add_track";
    case 5: {
      ProtoReader inner(field->bytes);
      // Starts as false because protobuf may leave a false bool out of the frame altogether; an
      // unmute without field 2 is still read as "unmute".
      bool muted = false;
      while (auto f = inner.next())
        if (f->number == 2) muted = f->value != 0;
      return muted ? "mute" : "unmute";
    }
    case 8:
      return "leave";
    case 14:
      return "ping";
    default:
      // An unexpected request keeps its number, so the failed comparison says which one the room
      // sent.
      return "field " + std::to_string(field->number);
  }
}

// Records what the room sends and nothing more; replies come only from the test's steps, through
// World::signal. It holds a reference, so the World has to outlive the room that owns the socket.
class FakeSocket final : public SignalSocket {
 public:
  explicit FakeSocket(World& w) : w_(w) {}
  void send(std::string frame) override {
    w_.sent.push_back(request_name(frame));
    w_.sent_bytes.push_back(std::move(frame));
  }
  void close() override {
    ++w_.sockets_closed;
    // No events are due from a closed socket, so a later server step must fail its assertion.
    w_.signal = nullptr;
  }

 private:
  World& w_;
};

// Records each request and parks the callbacks in the World. Nothing completes on its own, which
// lets a test put a server frame, a timer or a second join between a request and its result.
class FakePeer final : public MediaPeer {
 public:
  explicit FakePeer(World& w) : w_(w) {}
  void create_offer(std::function<void(std::string)> done) override { w_.offer_done = std::move(done); }
  void use_ice(const IceSettings& settings) override {
    // Stored apart from the call list: peer_calls proves the order against the answer, ice proves
    // the content.
    w_.ice = settings;
    w_.peer_calls.push_back("use_ice");
  }
  void apply_answer(const std::string& sdp) override {
    w_.answers_applied.push_back(sdp);
    w_.peer_calls.push_back("answer");
  }
  // Logged as "sections N" even for 0, since a call with 0 is a real request: a new offer with
  // nothing added.
  void add_receive_sections(std::uint32_t audios, std::function<void(std::string)> done) override {
    w_.peer_calls.push_back("sections " + std::to_string(audios));
    w_.renegotiation_done = std::move(done);
  }
  void answer_offer(const std::string& sdp, std::function<void(std::string)> done) override {
    w_.offers_answered.push_back(sdp);
    w_.answer_done = std::move(done);
  }
  void add_remote_candidate(std::uint32_t index, const std::string& c) override {
    w_.remote_candidates.emplace_back(index, c);
  }
  bool start_microphone(const std::string& device) override {
    // Fails before recording, so microphone_devices lists only inputs that opened.
    if (!w_.microphone_opens) return false;
    w_.microphone_devices.push_back(device);
    return true;
  }
  bool switch_input(const std::string& device) override {
    if (!w_.input_switch_works) return false;
    w_.microphone_devices.push_back(device);
    return true;
  }
  void set_microphone_live(bool live) override { w_.live = live; }
  [[nodiscard]] std::string microphone_track_id() const override { return "TR_mic"; }
  void close() override {
    ++w_.peers_closed;
    w_.live = false;  // a closed peer captures nothing
    w_.peer_events = nullptr;
    // A closed peer gives up its pending offer. A test that wants the callback to arrive late has
    // to copy it before the close.
    w_.offer_done = nullptr;
  }

 private:
  World& w_;
};

// A voice room wired to the fakes. The World is declared before the room and therefore destroyed
// after it, so the socket and peer can still write to it while the room goes down. The services
// every and now_ms are left unset; tests of the pings bring their own.
struct Room {
  World w;
  std::unique_ptr<VoiceRoom> room;
  explicit Room(std::uint32_t receive_sections = kMaxReceiveSections) {
    RoomServices services;
    services.open_signal = [this](const std::string& url, SignalEvents& events) {
      w.urls.push_back(url);
      // The room's event handler is kept so that the test can play the server; a second socket
      // replaces the first one's handler.
      w.signal = &events;
      return std::make_unique<FakeSocket>(w);
    };
    services.make_peer = [this](PeerEvents& events) -> std::unique_ptr<MediaPeer> {
      // Returns null without counting, as a peer that was never built needs no close.
      if (w.peer_fails_to_build) return nullptr;
      ++w.peers_made;
      w.peer_events = &events;
      return std::make_unique<FakePeer>(w);
    };
    // Tasks only pile up here; settle() runs them, so a test decides where the event loop's turn
    // ends.
    services.soon = [this](std::function<void()> task) { w.deferred.push_back(std::move(task)); };
    // The returned function cancels the timer by erasing exactly its own entry, even if another
    // timer has the same length.
    services.after = [this](int seconds, std::function<void()> fire) -> std::function<void()> {
      w.timers_set.push_back(seconds);
      const auto at = w.timers.emplace(seconds, std::move(fire));
      return [this, at] { w.timers.erase(at); };
    };
    // The join and media bounds differ on purpose for the tests: fire(15) can only mean the join's
    // timer and fire(12) only the media's.
    services.limits = {.join_seconds = 15, .media_seconds = 12, .receive_sections = receive_sections};
    room = std::make_unique<VoiceRoom>(std::move(services), w);
  }
  // The end of the event loop's turn: what waited runs.
  void settle() {
    // The list is taken out before its tasks run, because a task may defer another one and growing
    // a vector during the loop would invalidate it. The outer loop then picks up what was added.
    while (!w.deferred.empty())
      for (auto& task : std::exchange(w.deferred, {})) task();
  }
  // The timer set for `seconds` fires.
  void fire(int seconds) {
    const auto timer = w.timers.find(seconds);
    ASSERT_NE(timer, w.timers.end()) << "no timer of " << seconds << " s";
    // The timer is copied out and erased before it runs, so it is already gone when the room, in
    // reaction, cancels its other timers or a test checks that none is left.
    auto fn = timer->second;
    w.timers.erase(timer);
    fn();
  }
};

// The local user in these tests. The last list holds the sources the grant allows, and an empty
// one does not restrict: this user publishes a microphone, while the case that lists only the
// camera does not.
const ParticipantInfo kAlice{"PA_1", "alice", "Алиса", ParticipantState::active, true, {}};
// Has no name, so its tile shows that the identity takes the name's place.
const ParticipantInfo kBob{"PA_2", "bob", "", ParticipantState::active, true, {}};
const ParticipantInfo kCarol{"PA_3", "carol", "Carol", ParticipantState::active, true, {}};

using Step = std::function<void(Room&)>;

// Success only means that the address was accepted and the attempt began; the outcome arrives
// later through the observer.
Step join() {
  return [](Room& r) { EXPECT_TRUE(r.room->join("ws://127.0.0.1:7880", "tok.en")); };
}
// Completes the peer's pending offer; an empty text stands for an offer that could not be made.
// The callback is taken out before it runs, so a second offer_made without a new request fails its
// assertion.
Step offer_made(std::string sdp = "v=0 offer") {
  return [sdp](Room& r) {
    ASSERT_TRUE(r.w.offer_done);
    std::exchange(r.w.offer_done, {})(sdp);
  };
}
Step opened() {
  return [](Room& r) {
    ASSERT_TRUE(r.w.signal);
    r.w.signal->on_signal_open();
  };
}
// Delivers one server frame to the room. The frame is built when the step list is written and only
// handed over when the step runs.
Step server(std::string frame) {
  return [frame](Room& r) {
    ASSERT_TRUE(r.w.signal);
    r.w.signal->on_signal_frame(frame);
  };
}
Step closed() {
  return [](Room& r) {
    ASSERT_TRUE(r.w.signal);
    // The handler is cleared before the call, so the World already shows no socket while the room
    // reacts to the loss.
    std::exchange(r.w.signal, nullptr)->on_signal_closed("refused");
  };
}
// Needs a peer but no socket, which lets a case produce a candidate before there is anywhere to
// send it.
Step local_candidate() {
  return [](Room& r) {
    ASSERT_TRUE(r.w.peer_events);
    r.w.peer_events->on_local_candidate(0, "candidate:1 1 UDP 1 127.0.0.1 5000 typ host");
  };
}
// The one-shot timer set for `seconds` fires.
Step fire(int seconds) {
  return [seconds](Room& r) { r.fire(seconds); };
}
Step media_connected() {
  return [](Room& r) {
    ASSERT_TRUE(r.w.peer_events);
    r.w.peer_events->on_peer_connected();
  };
}
Step call(std::function<void(VoiceRoom&)> fn) {
  return [fn](Room& r) { fn(*r.room); };
}
// Checks the result inside the step, since a later step may change what the same call would
// return.
Step accepted(std::function<Expected<void>(VoiceRoom&)> fn) {
  return [fn](Room& r) { EXPECT_TRUE(fn(*r.room)); };
}
Step rejected(std::function<Expected<void>(VoiceRoom&)> fn) {
  return [fn](Room& r) { EXPECT_FALSE(fn(*r.room)); };
}
// Has to stand before join() where it concerns the peer's creation or the microphone's start,
// because the fakes look at their switches only when called.
Step set(std::function<void(World&)> fn) {
  return [fn](Room& r) { fn(r.w); };
}

// The shortest way to a connected room. The order is fixed: the socket opens only once the offer
// exists, as the offer travels in its address, and the join response needs the open socket. It
// ends with add_track sent and the microphone still pending. The two zeros are the ping timeout
// and interval.
std::vector<Step> joined_with(std::vector<ParticipantInfo> others = {}) {
  return {join(), offer_made(), opened(), server(frames::join({"channel-3", kAlice, std::move(others), 0, 0}))};
}
// "TR_mic" is the id FakePeer gives for its microphone track. The server's reply has to repeat it
// for the room to match the reply with its own pending track.
std::vector<Step> live_microphone() {
  auto steps = joined_with();
  steps.push_back(server(frames::track_published("TR_mic", "TR_PA_1_1")));
  return steps;
}
// Lets a case read as a known starting point plus its own steps; the left side is taken by value
// and extended.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of StateMoves: the steps, then everything expected once they have run and the deferred
// work is done.
struct Case {
  std::string what;
  std::vector<Step> steps;
  ConnectionState state;
  std::vector<std::string> tiles;
  std::vector<std::string> sent;
  // On means that the server has published the track; from add_track until then the microphone is
  // pending, and the two are not expected together.
  bool microphone_on;
  bool microphone_pending = false;
};

TEST(VoiceRoom, StateMoves) {
  // Names the participant who leaves by sid, with the state disconnected; the frame is shared
  // through this constant to keep its row short.
  const std::string bye = frames::update({{"PA_2", "bob", "", ParticipantState::disconnected, false, {}}});
  const std::vector<Case> cases = {
      {"before the offer exists: connecting, the user's empty tile",
       {join()},
       ConnectionState::connecting,
       {""},
       {},
       false},
      {"the join response: connected, the user named, the microphone starting",
       joined_with(),
       ConnectionState::connected,
       {"Алиса"},
       {"add_track"},
       false,
       true},
      {"the microphone published: on", live_microphone(), ConnectionState::connected, {"Алиса"}, {"add_track"}, true},
      {"a refused token: the socket closes before any join; down with the empty tile",
       {join(), offer_made(), closed()},
       ConnectionState::disconnected,
       {""},
       {},
       false},
      {"no offer could be made: down", {join(), offer_made("")}, ConnectionState::disconnected, {""}, {}, false},
      {"no peer connection at all: down",
       {set([](World& w) { w.peer_fails_to_build = true; }), join()},
       ConnectionState::disconnected,
       {""},
       {},
       false},
      {"no audio input: joined without a microphone",
       std::vector<Step>{set([](World& w) { w.microphone_opens = false; })} + joined_with(),
       ConnectionState::connected,
       {"Алиса"},
       {},
       false},
      {"a grant without the microphone: joined, nothing published",
       {join(), offer_made(), opened(),
        server(frames::join({"channel-3",
                             {"PA_1", "alice", "Алиса", ParticipantState::active, true, {TrackSource::camera}},
                             {},
                             0,
                             0}))},
       ConnectionState::connected,
       {"Алиса"},
       {},
       false},
      {"others in the room and joining later, in the order the room learned of them",
       joined_with({kBob}) + std::vector<Step>{server(frames::update({kCarol}))},
       ConnectionState::connected,
       {"Алиса", "bob", "Carol"},
       {"add_track"},
       false,
       true},
      {"a participant leaving goes from the list",
       joined_with({kBob, kCarol}) + std::vector<Step>{server(bye)},
       ConnectionState::connected,
       {"Алиса", "Carol"},
       {"add_track"},
       false,
       true},
      {"speakers light and go dark as reported",
       joined_with({kBob, kCarol}) +
           std::vector<Step>{server(frames::speakers({{"PA_2", 1, true}, {"PA_1", 0.8f, true}})),
                             server(frames::speakers({{"PA_1", 0, false}}))},
       ConnectionState::connected,
       {"Алиса", "*bob", "Carol"},
       {"add_track"},
       false,
       true},
      {"switching the microphone off and on again mutes and unmutes the track",
       live_microphone() + std::vector<Step>{accepted([](VoiceRoom& r) { return r.set_microphone(false); }),
                                             accepted([](VoiceRoom& r) { return r.set_microphone(true); })},
       ConnectionState::connected,
       {"Алиса"},
       {"add_track", "mute", "unmute"},
       true},
      {"a switch while the first start is under way is refused",
       joined_with() + std::vector<Step>{rejected([](VoiceRoom& r) { return r.set_microphone(false); })},
       ConnectionState::connected,
       {"Алиса"},
       {"add_track"},
       false,
       true},
      {"Leave: the leave request, the socket and peer closed, the user's tile stays",
       live_microphone() + std::vector<Step>{server(frames::update({kBob})), call([](VoiceRoom& r) { r.leave(); })},
       ConnectionState::disconnected,
       {"Алиса"},
       {"add_track", "leave"},
       false},
      {"the server's leave: down without a leave request",
       live_microphone() + std::vector<Step>{server(frames::leave())},
       ConnectionState::disconnected,
       {"Алиса"},
       {"add_track"},
       false},
      {"the connection lost: down",
       live_microphone() + std::vector<Step>{closed()},
       ConnectionState::disconnected,
       {"Алиса"},
       {"add_track"},
       false},
      {"the microphone after leaving is refused",
       live_microphone() + std::vector<Step>{call([](VoiceRoom& r) { r.leave(); }),
                                             rejected([](VoiceRoom& r) { return r.set_microphone(true); })},
       ConnectionState::disconnected,
       {"Алиса"},
       {"add_track", "leave"},
       false},
      {"frames this client cannot read change nothing",
       joined_with() + std::vector<Step>{server(std::string("\x0a\x05\x01", 3)), server("")},
       ConnectionState::connected,
       {"Алиса"},
       {"add_track"},
       false,
       true},
      {"local candidates wait for the socket, then go out in order",
       {join(), offer_made(), local_candidate(), opened(), local_candidate()},
       ConnectionState::connecting,
       {""},
       {"trickle", "trickle"},
       false},
      // A server that never answers, or whose media never connects, does not keep a room under way for
      // good: it ends as a failed join or a lost connection does.
      {"the socket opens and the server says nothing: ended at the join bound",
       {join(), offer_made(), opened(), fire(15)},
       ConnectionState::disconnected,
       {""},
       {},
       false},
      {"the socket never opens: ended at the join bound",
       {join(), offer_made(), fire(15)},
       ConnectionState::disconnected,
       {""},
       {},
       false},
      {"no offer is ever made: ended at the join bound",
       {join(), fire(15)},
       ConnectionState::disconnected,
       {""},
       {},
       false},
      {"joined, the media never connects: left at the media bound",
       live_microphone() + std::vector<Step>{fire(12)},
       ConnectionState::disconnected,
       {"Алиса"},
       {"add_track", "leave"},
       false},
      {"media that connected before the join response: no media bound to end the room",
       {join(), offer_made(), opened(), media_connected(), server(frames::join({"channel-3", kAlice, {}, 0, 0})),
        server(frames::track_published("TR_mic", "TR_PA_1_1")), [](Room& r) { EXPECT_TRUE(r.w.timers.empty()); }},
       ConnectionState::connected,
       {"Алиса"},
       {"add_track"},
       true},
      {"the server's renegotiation is answered with the offer's id",
       joined_with() + std::vector<Step>{server(frames::offer("v=0 server", 5)),
                                         [](Room& r) { std::exchange(r.w.answer_done, {})("v=0 answer"); }},
       ConnectionState::connected,
       {"Алиса"},
       {"add_track", "answer"},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r;
    for (const auto& step : c.steps) step(r);
    // Participant reports wait for the end of the loop's turn, so without this the tiles would
    // still show an earlier list.
    r.settle();
    EXPECT_EQ(r.room->state(), c.state);
    EXPECT_EQ(r.w.tiles(), c.tiles);
    EXPECT_EQ(r.w.sent, c.sent);
    EXPECT_EQ(r.w.microphone.enabled, c.microphone_on);
    EXPECT_EQ(r.w.microphone.pending, c.microphone_pending);
    // The peer captures from the moment the microphone starts, before the server confirms the
    // track, so live is expected while pending as well as when on.
    EXPECT_EQ(r.w.live, c.microphone_on || c.microphone_pending);
    if (c.state == ConnectionState::disconnected && r.w.peers_made > 0) {
      // Every way down has to close the peer, whether by a leave, a timer, a lost socket or a
      // failed offer.
      EXPECT_EQ(r.w.peers_closed, r.w.peers_made);
    }
    // No timer outlives the room it was set for.
    if (c.state == ConnectionState::disconnected) {
      EXPECT_TRUE(r.w.timers.empty());
    }
  }
}

// Checks the address builder by itself, for what it turns into a socket address and what it
// refuses.
TEST(VoiceRoom, TheSignalAddressCarriesTokenAndOfferAndNothingElse) {
  struct Case {
    std::string server;
    std::optional<std::string> prefix;
  };
  // https becomes wss and http becomes ws, a base path stays in front of /rtc/v1, and a trailing
  // slash is not doubled. A query, an empty host, another scheme or a control character is
  // refused. The length 29 in the NUL row is 22 characters, the NUL and 6 more; without it the
  // string would end at the NUL.
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:7880", "ws://127.0.0.1:7880/rtc/v1?access_token="},
      {"wss://media.example/", "wss://media.example/rtc/v1?access_token="},
      {"https://media.example/base", "wss://media.example/base/rtc/v1?access_token="},
      {"http://127.0.0.1:9", "ws://127.0.0.1:9/rtc/v1?access_token="},
      {"ftp://media.example", std::nullopt},
      {"ws://", std::nullopt},
      {"ws://host/?x=1", std::nullopt},
      {"media.example", std::nullopt},
      // The socket library would stop reading at the NUL and open another address than the one checked.
      {std::string("ws://media.example/nul\0/other", 29), std::nullopt},
      {"ws://media.example/\x01", std::nullopt},
      {"ws://media.example\x7f", std::nullopt},
      {"ws://media.example/a\tb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // The '+' in the token is the point of this sample: in a query it can be read as a space, so
    // it has to go out as %2B, while the '.' stays as it is.
    const auto url = signal_url(c.server, "a.b+c", "JR");
    // Stops here if one side has a value and the other none, as the comparison below reads the
    // expected prefix whenever there is an address.
    ASSERT_EQ(url.has_value(), c.prefix.has_value());
    if (url) {
      EXPECT_EQ(*url, *c.prefix + "a.b%2Bc&join_request=JR");
    }
  }
}

TEST(VoiceRoom, JoinSendsTheOfferInTheAddressAndRefusesABadOneWithoutMoving) {
  Room r;
  // A bad address is refused before anything begins: the error comes back from join itself and the
  // observer hears of no state.
  EXPECT_EQ(r.room->join("not a url", "t"), failure("not a media server address"));
  EXPECT_TRUE(r.w.states.empty());
  for (const auto& step : joined_with()) step(r);
  ASSERT_EQ(r.w.urls.size(), 1u);
  const auto& url = r.w.urls[0];
  const auto at = url.find("&join_request=");
  ASSERT_NE(at, std::string::npos);
  // The '&' right after the token shows that the token ends there, with nothing appended.
  EXPECT_NE(url.find("access_token=tok.en&"), std::string::npos);
  // The 14 skips "&join_request=" itself: one '&', twelve letters and underscore, one '='. The
  // rest of the address is the encoded request.
  const std::string wrapped = frames::base64url_decode(url.substr(at + 14));
  EXPECT_NE(wrapped.find("v=0 offer"), std::string::npos);
  EXPECT_EQ(r.w.states, (std::vector<ConnectionState>{ConnectionState::connecting, ConnectionState::connected}));
  // The peer is asked for "" when the user has picked no input, while the observer is told
  // "default".
  EXPECT_EQ(r.w.microphone_devices, std::vector<std::string>{""});
  EXPECT_EQ(r.w.microphone.device_id, "default");
}

// Follows the server's answer and its candidates to the peer, including candidate frames that must
// not get there.
TEST(VoiceRoom, AnswersAndCandidatesReachThePeer) {
  Room r;
  for (const auto& step : joined_with()) step(r);
  r.w.signal->on_signal_frame(frames::answer("v=0 answer", 1));
  r.w.signal->on_signal_frame(frames::trickle(
      R"({"candidate":"candidate:2 1 udp 9 127.0.0.1 4000 typ host","sdpMLineIndex":0})", SignalTarget::publisher));
  // A candidate with empty text names no address to try, so it is dropped, as is the frame below
  // that is not JSON. Neither ends the room, and exactly one candidate is left.
  r.w.signal->on_signal_frame(frames::trickle(R"({"candidate":"","sdpMLineIndex":0})", SignalTarget::publisher));
  r.w.signal->on_signal_frame(frames::trickle("not json", SignalTarget::publisher));
  EXPECT_EQ(r.w.answers_applied, std::vector<std::string>{"v=0 answer"});
  ASSERT_EQ(r.w.remote_candidates.size(), 1u);
  EXPECT_EQ(r.w.remote_candidates[0].second, "candidate:2 1 udp 9 127.0.0.1 4000 typ host");
}

TEST(VoiceRoom, TheServersIceSettingsReachThePeerBeforeTheAnswer) {
  Room r;
  ASSERT_TRUE(r.room->join("ws://127.0.0.1:7880", "t"));
  offer_made()(r);
  opened()(r);
  // The last list holds the server's ICE entries, each with its addresses and then two texts that
  // stay empty here.
  JoinResponse join{"channel-3", kAlice, {}, 0, 0, {{{"stun:stun.example:3478"}, "", ""}}};
  server(frames::join(join))(r);
  server(frames::answer("v=0 answer", 1))(r);
  // The order is what counts: the settings have to be in place before the answer lets the peer
  // begin to connect.
  EXPECT_EQ(r.w.peer_calls, (std::vector<std::string>{"use_ice", "answer"}));
  ASSERT_TRUE(r.w.ice);
  // The STUN address arrives split into host and port. The closing true is the loopback setting,
  // which follows from the joined address, 127.0.0.1.
  EXPECT_EQ(*r.w.ice, (IceSettings{StunServer{"stun.example", 3478}, {}, true}));
}

// The server states how many sections it lacks, and the room turns that into offers, with at most
// one waiting for its answer. The cases vary when the requests arrive.
TEST(VoiceRoom, TheServerAsksForReceivingSectionsOneOfferAtATime) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<std::string> peer_calls;
    std::vector<std::string> sent;
  };
  const auto answer = [](std::uint32_t id) { return server(frames::answer("v=0 answer", id)); };
  // Finishes the renegotiation the peer was last asked for; an empty text means that no offer came
  // of it.
  const auto offer_ready = [](std::string sdp) {
    return Step([sdp](Room& r) {
      ASSERT_TRUE(r.w.renegotiation_done);
      std::exchange(r.w.renegotiation_done, {})(sdp);
    });
  };
  // In the overlapping case the first request puts 1 section on the offer. The second asks for 1
  // and is covered by it. The third asks for 2, of which 1 is on its way, so 1 more waits and is
  // added only after answer 2, giving "sections 1" twice.
  const std::vector<Case> cases = {
      {"after the first answer: sections added, the new offer sent",
       {answer(1), server(frames::media_sections(2, 0)), offer_ready("v=0 second")},
       {"use_ice", "answer", "sections 2"},
       {"add_track", "offer"}},
      {"before the first answer: the request waits for it",
       {server(frames::media_sections(1, 0)), answer(1), offer_ready("v=0 second")},
       {"use_ice", "answer", "sections 1"},
       {"add_track", "offer"}},
      // A server that has not seen the offer answered yet asks again for what that offer carries.
      {"requests while an offer is out add only what the offer does not carry",
       {answer(1), server(frames::media_sections(1, 0)), server(frames::media_sections(1, 0)),
        server(frames::media_sections(2, 0)), offer_ready("v=0 second"), answer(2), offer_ready("v=0 third")},
       {"use_ice", "answer", "sections 1", "answer", "sections 1"},
       {"add_track", "offer", "offer"}},
      {"video only: a voice room adds nothing",
       {answer(1), server(frames::media_sections(0, 2))},
       {"use_ice", "answer"},
       {"add_track"}},
      // The section stands in the peer all the same: the next offer carries it.
      {"no offer could be made: the next request offers again",
       {answer(1), server(frames::media_sections(1, 0)), offer_ready(""), server(frames::media_sections(1, 0)),
        offer_ready("v=0 again")},
       {"use_ice", "answer", "sections 1", "sections 0"},
       {"add_track", "offer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r;
    for (const auto& step : joined_with() + c.steps) step(r);
    EXPECT_EQ(r.w.peer_calls, c.peer_calls);
    EXPECT_EQ(r.w.sent, c.sent);
  }
  // The offer carries the next id after the first offer's.
  Room r;
  for (const auto& step :
       joined_with() + std::vector<Step>{answer(1), server(frames::media_sections(1, 0)), offer_ready("v=0 second")})
    step(r);
  // Frame 0 is the add_track of the join, so the offer is frame 1.
  ASSERT_EQ(r.w.sent_bytes.size(), 2u);
  ProtoReader frame(r.w.sent_bytes[1]);
  const auto field = frame.next();
  ASSERT_TRUE(field);
  ProtoReader description(field->bytes);
  // Starting at 0 makes a frame without an id fail the check for 2.
  std::uint64_t id = 0;
  std::string sdp;
  while (auto part = description.next()) {
    // The offer's payload is a nested message: field 2 is the SDP text and field 3 the id that the
    // server's answer repeats.
    if (part->number == 2) sdp = std::string(part->bytes);
    if (part->number == 3) id = part->value;
  }
  EXPECT_EQ(sdp, "v=0 second");
  EXPECT_EQ(id, 2u);
}

// Participants numbered from `from` to from + count - 1, with sids that depend only on the number,
// so calls with separate ranges give separate people and a count of 0 gives an empty update.
std::vector<ParticipantInfo> crowd(int from, int count) {
  std::vector<ParticipantInfo> out;
  for (int i = from; i < from + count; ++i) {
    const auto n = std::to_string(i);
    out.push_back({"PA_x" + n, "user-" + n, "User " + n, ParticipantState::active, true, {}});
  }
  return out;
}

// A server that asks for anything at all gets what one room keeps: the frames below would each have
// cost the host gigabytes or minutes of its main thread.
TEST(VoiceRoom, AHostileServerGetsNoMoreThanARoomKeeps) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<std::string> sections;  // what the peer was asked to add, in order
    std::size_t listed;                 // tiles in the last report, the user's own included
    int reports;                        // participant reports after the settled join
  };
  const auto answer = [](std::uint32_t id) { return server(frames::answer("v=0 answer", id)); };
  const Step offer_ready = [](Room& r) {
    ASSERT_TRUE(r.w.renegotiation_done);
    std::exchange(r.w.renegotiation_done, {})("v=0 next");
  };
  // The join's own reports are out; what follows is counted.
  const Step settled = [](Room& r) {
    r.settle();
    r.w.participant_reports = 0;
  };
  std::vector<Step> flood;
  // The ranges do not overlap: 100 times 500 makes 50,000 different people, all delivered before
  // the loop's turn ends.
  for (int i = 0; i < 100; ++i) flood.push_back(server(frames::update(crowd(i * 500, 500))));
  // Names many more speakers than the room keeps participants, so most of these sids are unknown
  // to it.
  std::vector<SpeakerInfo> everyone_speaks;
  for (int i = 0; i < 80'000; ++i) everyone_speaks.push_back({"PA_x" + std::to_string(i), 1, true});

  // In the wrapping case 40 sections are on their way when 4294967295 more are requested. A 32-bit
  // sum of the two would be 39 and look harmless; the room has to ask for kMaxReceiveSections - 40
  // after the answer, and for nothing from then on.
  const std::vector<Case> cases = {
      {"one request for 4294967295 sections",
       {settled, answer(1), server(frames::media_sections(0xFFFFFFFF, 0)), offer_ready},
       {"sections " + std::to_string(kMaxReceiveSections)},
       1,
       0},
      {"requests that would wrap the count add up to the room's bound, then nothing",
       {settled, answer(1), server(frames::media_sections(40, 0)), server(frames::media_sections(0xFFFFFFFF, 0)),
        offer_ready, answer(2), offer_ready, server(frames::media_sections(1, 0)),
        server(frames::media_sections(0xFFFFFFFF, 0))},
       {"sections 40", "sections " + std::to_string(kMaxReceiveSections - 40)},
       1,
       0},
      {"80,000 participants in one update: the first 500 kept, one report",
       {settled, server(frames::update(crowd(0, 80'000)))},
       {},
       kMaxParticipants + 1,
       1},
      {"100 updates of 500 new participants in one turn of the loop: one report",
       std::vector<Step>{settled} + flood,
       {},
       kMaxParticipants + 1,
       1},
      {"80,000 speakers in one frame",
       {settled, server(frames::update(crowd(0, 80'000))), server(frames::speakers(everyone_speaks))},
       {},
       kMaxParticipants + 1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r;
    for (const auto& step : joined_with() + c.steps) step(r);
    r.settle();
    std::vector<std::string> sections;
    for (const auto& call : r.w.peer_calls)
      if (call.starts_with("sections")) sections.push_back(call);
    EXPECT_EQ(sections, c.sections);
    EXPECT_EQ(r.w.participants.size(), c.listed);
    EXPECT_EQ(r.w.participant_reports, c.reports);
    // Asking for too much is cut down to the bounds and is no reason to end the room.
    EXPECT_EQ(r.room->state(), ConnectionState::connected);
  }
}

// The server's answer as a media server writes it: the microphone's section it receives, then one
// sending section per receiving one of the room, carrying the named track ("PA_a|TR_PA_a_1") or nothing.
std::string answer_carrying(const std::vector<std::string>& senders) {
  std::string sdp = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=recvonly\r\n";
  for (std::size_t i = 0; i < senders.size(); ++i) {
    // Mids start at 1 because only the microphone's section, mid 0, comes before them; this
    // description has no data channel.
    sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:" + std::to_string(i + 1) + "\r\n";
    if (!senders[i].empty()) sdp += "a=msid:" + senders[i] + " " + senders[i].substr(senders[i].find('|') + 1) + "\r\n";
    sdp += "a=sendonly\r\n";
  }
  return sdp;
}

// A participant sending `tracks` audio tracks, named "TR_PA_<n>_1" on.
ParticipantInfo sender(const std::string& n, ParticipantState state = ParticipantState::active, int tracks = 1) {
  ParticipantInfo info{"PA_" + n, n, n, state, true, {}};
  for (int t = 1; t <= tracks; ++t) info.audio_tracks.push_back("TR_PA_" + n + "_" + std::to_string(t));
  return info;
}

// A room that hears three at a time, with people coming and going: sections of those who left, or
// who stay but unpublished their audio, carry newcomers, and a sender the room cannot take is marked
// so, never silently left out.
TEST(VoiceRoom, SectionsOfThoseWhoLeftCarryNewcomersAndASenderPastTheBoundIsMarked) {
  // How b stops sending: the server's update says it left, or lists it without an audio track.
  const std::vector<std::pair<std::string, ParticipantInfo>> stops = {
      {"b leaves", sender("b", ParticipantState::disconnected)},
      {"b stays and unpublishes", {"PA_b", "b", "b", ParticipantState::active, true, {}}},
  };
  for (const auto& [how, stop] : stops) {
    SCOPED_TRACE(how);
    // A bound of 3 fills the room with a, b and c, so that d is already one too many.
    Room r(3);
    const Step settled = [](Room& r) { r.settle(); };
    const auto offer_ready = [](std::string sdp) {
      return Step([sdp](Room& r) {
        ASSERT_TRUE(r.w.renegotiation_done);
        std::exchange(r.w.renegotiation_done, {})(sdp);
      });
    };
    const auto answer = [](std::vector<std::string> senders, std::uint32_t id) {
      return server(frames::answer(answer_carrying(senders), id));
    };
    // Identities of those the room marks as sending without a section to hear them on, from the
    // last report.
    const auto unheard = [](Room& r) {
      std::vector<std::string> out;
      for (const auto& p : r.w.participants)
        if (p.unheard) out.push_back(p.identity);
      return out;
    };
    const auto sections_asked = [](Room& r) {
      std::vector<std::string> out;
      for (const auto& call : r.w.peer_calls)
        if (call.starts_with("sections")) out.push_back(call);
      return out;
    };
    // Leads up to a full room: three senders, one request for 3 sections, an answer that fills
    // them all, and then a fourth sender with a request the room cannot meet.
    for (const auto& step : joined_with() + std::vector<Step>{
                                                answer({}, 1),
                                                server(frames::update({sender("a"), sender("b"), sender("c")})),
                                                server(frames::media_sections(3, 0)),
                                                offer_ready("v=0 second"),
                                                answer({"PA_a|TR_PA_a_1", "PA_b|TR_PA_b_1", "PA_c|TR_PA_c_1"}, 2),
                                                // A fourth sender: the room is at its bound.
                                                server(frames::update({sender("d")})),
                                                server(frames::media_sections(1, 0)),
                                                settled,
                                            })
      step(r);
    // The request made for d leaves no trace here: with nothing free and nothing to add, a further
    // offer would not help the server.
    EXPECT_EQ(sections_asked(r), (std::vector<std::string>{"sections 3"}));
    EXPECT_EQ(unheard(r), (std::vector<std::string>{"d"}));

    // b stops: its section is free, yet d is not heard until the server puts it there, and its
    // mark says so all along. The server asks again for what it lacks; nothing is added, the offer
    // lets it put d on b's section.
    for (const auto& step : std::vector<Step>{server(frames::update({stop})), settled}) step(r);
    // A free section alone does not clear the mark; only an answer that puts d's track on a
    // section does.
    EXPECT_EQ(unheard(r), (std::vector<std::string>{"d"}));
    for (const auto& step : std::vector<Step>{server(frames::media_sections(1, 0)), offer_ready("v=0 third"),
                                              answer({"PA_a|TR_PA_a_1", "PA_d|TR_PA_d_1", "PA_c|TR_PA_c_1"}, 3), settled})
      step(r);
    // The "sections 0" is an offer that adds nothing. The server needs it as an occasion to move d
    // onto b's old section.
    EXPECT_EQ(sections_asked(r), (std::vector<std::string>{"sections 3", "sections 0"}));
    // d is now carried, and b has no track left that could go unheard, whether it left or only
    // unpublished.
    EXPECT_EQ(unheard(r), std::vector<std::string>{});
    EXPECT_EQ(r.w.sent, (std::vector<std::string>{"add_track", "offer", "offer"}));

    // A fifth sender finds the room full again; one without a microphone is never marked.
    ParticipantInfo listener{"PA_e", "e", "e", ParticipantState::active, true, {}};
    // Both arrive in one update and neither has a section, yet only f lists an audio track, so
    // only f can be unheard.
    for (const auto& step : std::vector<Step>{server(frames::update({sender("f"), listener})),
                                              server(frames::media_sections(1, 0)), settled})
      step(r);
    EXPECT_EQ(unheard(r), (std::vector<std::string>{"f"}));
    // Still the two earlier requests: the room is full again, so this one leads to no offer.
    EXPECT_EQ(sections_asked(r).size(), 2u);
  }
}

TEST(VoiceRoom, AFullRoomTakesTheNextParticipantOnceSomeoneLeaves) {
  Room r;
  for (const auto& step : joined_with()) step(r);
  // Only the first kMaxParticipants of the 600 are kept; the others are dropped and do not queue
  // for a place.
  server(frames::update(crowd(0, 600)))(r);
  // One place becomes free, matched by sid; the empty name does no harm.
  server(frames::update({{"PA_x3", "user-3", "", ParticipantState::disconnected, false, {}}}))(r);
  // Two arrive for a single place, so the first one gets it and the second is left out.
  server(frames::update({{"PA_late", "late", "Late", ParticipantState::active, true, {}},
                         {"PA_later", "later", "Later", ParticipantState::active, true, {}}}))(r);
  r.settle();
  ASSERT_EQ(r.w.participants.size(), kMaxParticipants + 1);
  EXPECT_EQ(r.w.tiles().back(), "Late");
  // The user's own tile is at index 0, which puts "User n" at n + 1. With user 3 gone the later
  // ones move up by one, so index 4 holds "User 4".
  EXPECT_EQ(r.w.tiles()[3], "User 2");
  EXPECT_EQ(r.w.tiles()[4], "User 4");
}

TEST(VoiceRoom, OverlongParticipantTextIsCutOrRefused) {
  Room r;
  for (const auto& step : joined_with()) step(r);
  std::string long_name;
  while (long_name.size() < 1'000'000) long_name += "й";
  // Just one byte past the bound, the smallest size that has to be refused.
  const std::string long_identity(kMaxParticipantText + 1, 'i');
  // The leading "x" shifts the two-byte letters so that the bound falls inside one. With a bound
  // of 8, "x" and three letters make 7 bytes and the fourth would end at 9, so the cut has to come
  // at 7.
  const std::string odd_name = std::string("x").append(long_name);  // "x", then two-byte letters
  // A name is only shown and may be cut. An identity or sid tells participants apart, and cutting
  // it could make two of them equal, so an overlong one costs the participant its entry.
  server(frames::update(
      {{"PA_2", "bob", odd_name, ParticipantState::active, true, {}},
       {"PA_3", long_identity, "Mallory", ParticipantState::active, true, {}},
       {std::string(kMaxParticipantText + 1, 's'), "eve", "Eve", ParticipantState::active, true, {}}}))(r);
  r.settle();
  // The user and bob; the two with an overlong identity or sid are missing.
  ASSERT_EQ(r.w.participants.size(), 2u);
  const auto& bob = r.w.participants[1];
  EXPECT_EQ(bob.identity, "bob");
  // Cut on a character boundary: the letter the bound falls into goes whole.
  EXPECT_EQ(bob.name.size(), kMaxParticipantText - 1);
  EXPECT_EQ(bob.name, odd_name.substr(0, kMaxParticipantText - 1));
}

TEST(VoiceRoom, AServerOfferWithMoreSectionsThanARoomKeepsIsNotAnswered) {
  const auto sdp_with = [](int sections) {
    std::string sdp = "v=0\r\n";
    for (int i = 0; i < sections; ++i) sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:" + std::to_string(i) + "\r\n";
    return sdp;
  };
  Room r;
  for (const auto& step : joined_with()) step(r);
  server(frames::offer(sdp_with(10'000), 5))(r);
  // The peer never sees the huge offer. The small one that follows is answered, so the refusal
  // concerns that one offer and not the room.
  EXPECT_TRUE(r.w.offers_answered.empty());
  server(frames::offer(sdp_with(3), 6))(r);
  EXPECT_EQ(r.w.offers_answered, std::vector<std::string>{sdp_with(3)});
}

TEST(VoiceRoom, ParticipantReportsOfOneTurnGoOutAsOneAndNotAfterTheRoomIsGone) {
  Room r;
  for (const auto& step : joined_with()) step(r);
  r.settle();
  // The join's own reports have gone out by now and would blur the count.
  r.w.participant_reports = 0;
  server(frames::update({kBob}))(r);
  server(frames::speakers({{"PA_2", 1, true}}))(r);
  server(frames::update({kCarol}))(r);
  // All three changes are known to the room, but nothing may reach the observer before the loop's
  // turn ends.
  EXPECT_EQ(r.w.participant_reports, 0);
  r.settle();
  EXPECT_EQ(r.w.participant_reports, 1);
  EXPECT_EQ(r.w.tiles(), (std::vector<std::string>{"Алиса", "*bob", "Carol"}));

  // What changes nothing, or only what the room does not keep, is not reported again.
  server(frames::update({kBob, kCarol}))(r);
  // Bob was already speaking, so a new level alone is no change, and the other sid belongs to
  // nobody in the room.
  server(frames::speakers({{"PA_2", 0.5f, true}, {"PA_unknown", 1, true}}))(r);
  server(frames::update(crowd(0, 0)))(r);
  r.settle();
  EXPECT_EQ(r.w.participant_reports, 1);

  server(frames::update({{"PA_1", "alice", "Alice", ParticipantState::active, true, {}}}))(r);
  // The rename has left a report waiting in the deferred list, and that task outlives the room. It
  // has to notice this when it runs and must not touch the destroyed object.
  r.room.reset();
  r.settle();  // the report that waited finds the room gone
  EXPECT_EQ(r.w.participant_reports, 1);
}

// The join's bound goes with the join response, the media's with the media; a join after a leave
// has a bound of its own.
TEST(VoiceRoom, TheBoundsOfAJoinGoWithWhatTheyWaitFor) {
  Room r;
  for (const auto& step : std::vector<Step>{join(), offer_made(), opened()}) step(r);
  EXPECT_EQ(r.w.timers_set, std::vector<int>{15});
  server(frames::join({"channel-3", kAlice, {}, 0, 0}))(r);
  // timers_set keeps cancelled timers as well, so it shows that the media's timer was set at the
  // join response; the count below shows that the join's was cancelled.
  EXPECT_EQ(r.w.timers_set, (std::vector<int>{15, 12}));
  EXPECT_EQ(r.w.timers.count(15), 0u);
  media_connected()(r);
  EXPECT_TRUE(r.w.timers.empty());
  r.room->leave();
  EXPECT_TRUE(r.w.timers.empty());
  ASSERT_TRUE(r.room->join("ws://127.0.0.1:7880", "again"));
  // Together with the size below: the new join has its own 15-second timer, and nothing is left
  // from the first room.
  EXPECT_EQ(r.w.timers.count(15), 1u);
  EXPECT_EQ(r.w.timers.size(), 1u);
}

TEST(VoiceRoom, APickMovesTheMicrophoneOrKeepsTheOldInput) {
  Room r;
  for (const auto& step : live_microphone()) step(r);
  EXPECT_TRUE(r.room->pick_input("tone-880"));
  EXPECT_EQ(r.w.microphone.device_id, "tone-880");
  // From here on the fake refuses a switch, as with a device that has been unplugged.
  r.w.input_switch_works = false;
  EXPECT_EQ(r.room->pick_input("gone"), failure("the input cannot be opened"));
  // A failed switch must leave the reported device as it was, since the old input is still the one
  // in use.
  EXPECT_EQ(r.w.microphone.device_id, "tone-880");
  EXPECT_EQ(r.w.microphone_devices, (std::vector<std::string>{"", "tone-880"}));
}

TEST(VoiceRoom, AnotherJoinLeavesTheFirstRoomAndDropsItsLateOffer) {
  Room r;
  ASSERT_TRUE(r.room->join("ws://127.0.0.1:7880", "first"));
  // A copy is needed because FakePeer clears the stored callback when the second join closes the
  // first peer.
  auto late_offer = r.w.offer_done;  // kept past the peer's close, as a slow pipeline might
  ASSERT_TRUE(r.room->join("ws://127.0.0.1:7880", "second"));
  // The callback belongs to the first attempt. If the room took it for the second, it would open a
  // socket with an offer from a peer that is already closed.
  late_offer("v=0 late");
  EXPECT_TRUE(r.w.urls.empty());
  offer_made()(r);
  ASSERT_EQ(r.w.urls.size(), 1u);
  EXPECT_NE(r.w.urls[0].find("access_token=second&"), std::string::npos);
  EXPECT_EQ(r.w.peers_made, 2);
  // Only the first peer was closed; the second one still serves the room.
  EXPECT_EQ(r.w.peers_closed, 1);
}

// Builds its own services, because the shared fixture has no repeating timer and no clock. The
// timer only hands its function to the test, which then plays each interval by hand.
TEST(VoiceRoom, PingsGoOutAtTheServersIntervalAndStopWithTheRoom) {
  World w;
  std::function<void()> tick;
  int interval = 0;
  bool stopped = false;
  RoomServices services;
  SignalEvents* signal = nullptr;
  std::vector<std::string> sent;
  // Unlike FakeSocket it writes to a local list, so the frames sent here are kept apart from the
  // World, which serves only as the observer.
  struct Socket final : testing::StubSignalSocket {
    std::vector<std::string>& sent;
    explicit Socket(std::vector<std::string>& s) : sent(s) {}
    void send(std::string f) override { sent.push_back(request_name(f)); }
  };
  std::function<void(std::string)> offer;
  struct Peer final : testing::StubMediaPeer {
    std::function<void(std::string)>& offer;
    explicit Peer(std::function<void(std::string)>& o) : offer(o) {}
    void create_offer(std::function<void(std::string)> d) override { offer = std::move(d); }
  };
  services.open_signal = [&](const std::string&, SignalEvents& e) {
    signal = &e;
    return std::make_unique<Socket>(sent);
  };
  services.make_peer = [&](PeerEvents&) { return std::make_unique<Peer>(offer); };
  services.every = [&](int seconds, std::function<void()> fn) -> std::function<void()> {
    interval = seconds;
    tick = std::move(fn);
    return [&] { stopped = true; };
  };
  // The clock stands still, so no amount of ticking can run into the ping timeout.
  services.now_ms = [] { return std::int64_t{42}; };
  VoiceRoom room(std::move(services), w);
  ASSERT_TRUE(room.join("ws://127.0.0.1:1", "t"));
  offer("v=0");
  signal->on_signal_open();
  // The last two numbers are the ping timeout, 15 seconds, and the interval, 5 seconds; the timer
  // has to be set with the second one.
  signal->on_signal_frame(frames::join({"channel-3", kAlice, {}, 15, 5}));
  EXPECT_EQ(interval, 5);
  tick();
  tick();
  // One ping for each tick, and none when the timer is merely set.
  EXPECT_EQ(sent, (std::vector<std::string>{"ping", "ping"}));
  room.leave();
  EXPECT_TRUE(stopped);
}

TEST(VoiceRoom, AServerThatStopsAnsweringPingsEndsTheRoomAsALostConnectionDoes) {
  Room r;
  // Captured by reference in now_ms, so moving this variable moves the room's clock.
  std::int64_t now = 1'000'000;
  std::function<void()> tick;
  // The fixture's services are rebuilt with a clock and a timer the test moves by hand.
  RoomServices services;
  services.open_signal = [&r](const std::string& url, SignalEvents& events) {
    r.w.urls.push_back(url);
    r.w.signal = &events;
    return std::make_unique<FakeSocket>(r.w);
  };
  services.make_peer = [&r](PeerEvents& events) -> std::unique_ptr<MediaPeer> {
    ++r.w.peers_made;
    r.w.peer_events = &events;
    return std::make_unique<FakePeer>(r.w);
  };
  services.every = [&](int, std::function<void()> fn) -> std::function<void()> {
    tick = std::move(fn);
    return [&] { tick = nullptr; };
  };
  services.now_ms = [&] { return now; };
  // Replaces the fixture's room before any join and keeps its World, so the ready-made steps still
  // work on the new room.
  r.room = std::make_unique<VoiceRoom>(std::move(services), r.w);
  ASSERT_TRUE(r.room->join("ws://127.0.0.1:7880", "t"));
  offer_made()(r);
  opened()(r);
  server(frames::join({"channel-3", kAlice, {}, 15, 5}))(r);
  ASSERT_TRUE(tick);

  // With a timeout of 15 s, 10 s of silence after the join is still allowed.
  now += 10'000;
  tick();
  // The pong restarts the wait at 1,010,000 ms, so the ticks below measure from there and not from
  // the join.
  server(frames::pong(now))(r);
  now += 14'000;  // 14 s since the last pong: still within the timeout
  tick();
  EXPECT_EQ(r.room->state(), ConnectionState::connected);
  // Now 16 s since the pong, past the 15 s timeout. The timeout is noticed only on a tick, so the
  // clock's move alone does not end the room.
  now += 2'000;
  tick();
  EXPECT_EQ(r.room->state(), ConnectionState::disconnected);
  // The user's own tile stays after the loss, as it does when the socket closes.
  EXPECT_EQ(r.w.tiles(), std::vector<std::string>{"Алиса"});
  EXPECT_EQ(r.w.peers_closed, r.w.peers_made);
  EXPECT_FALSE(tick);  // the pings stopped with the room
}

}  // namespace
}  // namespace tarvo::platform::voice
