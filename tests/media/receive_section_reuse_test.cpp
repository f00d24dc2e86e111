// A receiving section of the room's peer whose track ended carries another track once the server
// names it, on real GStreamer elements: the room's peer (the test build's media: it says on stderr the
// pitch of what it hears) against a server made of a bare webrtcbin that forwards tones, as a media
// server forwards one participant's track and, once that one left, another's on the same section.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/gst_capture.h"
#include "platform/media/gst_media_peer.h"
#include "platform/media/gst_owned.h"
#include "support/spin_until.h"

namespace tarvo::platform::media {
namespace {

using glib::testing::spin_until;

// Pitches the room's peer reports, from its streaming threads, through g_printerr.
class HeardPitches {
 public:
  HeardPitches() {
    instance_ = this;
    previous_ = g_set_printerr_handler(+[](const gchar* text) { instance_->take(text); });
  }
  ~HeardPitches() {
    g_set_printerr_handler(previous_);
    instance_ = nullptr;
  }
  HeardPitches(const HeardPitches&) = delete;
  HeardPitches& operator=(const HeardPitches&) = delete;

  [[nodiscard]] bool heard(long hz) {
    const std::lock_guard lock(mutex_);
    for (const long pitch : pitches_)
      if (pitch >= hz - 3 && pitch <= hz + 3) return true;
    return false;
  }

 private:
  void take(const gchar* text) {
    long hz = 0;
    if (std::sscanf(text, "voice: remote track %*d plays a tone of %ld Hz", &hz) != 1) return;
    const std::lock_guard lock(mutex_);
    pitches_.push_back(hz);
  }

  static inline HeardPitches* instance_ = nullptr;
  GPrintFunc previous_ = nullptr;
  std::mutex mutex_;
  std::vector<long> pitches_;
};

Owned<GstWebRTCSessionDescription> description_of(const std::string& sdp, GstWebRTCSDPType type) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) return {};
  return adopt(gst_webrtc_session_description_new(type, message));
}

std::string text_of(const GstWebRTCSessionDescription* description) {
  const Owned<gchar> text{gst_sdp_message_as_text(description->sdp)};
  return text.get();
}

// A media server's side of the connection: a webrtcbin that takes the room's microphone into nothing
// and forwards a tone (one participant's track) on a section the room offered to receive on.
class ToneServer {
 public:
  ToneServer() {
    ensure_gstreamer();
    pipeline_ = adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("server"))));
    webrtc_ = make_element("webrtcbin");
    gst_util_set_object_arg(G_OBJECT(webrtc_.get()), "bundle-policy", "max-bundle");
    gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(webrtc_.get())));
    // The room takes loopback candidates for a server on loopback; so does this one.
    take_loopback_candidates(webrtc_.get());
    g_signal_connect(webrtc_.get(), "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer self) {
                       auto* server = static_cast<ToneServer*>(self);
                       const std::lock_guard lock(server->mutex_);
                       server->candidates_.emplace_back(mline, candidate);
                     }),
                     this);
    // The room's microphone goes nowhere.
    g_signal_connect(webrtc_.get(), "pad-added", G_CALLBACK(+[](GstElement* webrtc, GstPad* pad, gpointer) {
                       if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                       GstElement* sink = gst_element_factory_make("fakesink", nullptr);
                       g_object_set(sink, "async", FALSE, nullptr);
                       auto* bin = GST_BIN(gst_element_get_parent(webrtc));
                       gst_bin_add(bin, sink);
                       gst_element_sync_state_with_parent(sink);
                       const Owned<GstPad> input{gst_element_get_static_pad(sink, "sink")};
                       gst_pad_link(pad, input.get());
                       gst_object_unref(bin);
                     }),
                     nullptr);
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  }
  ~ToneServer() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }
  ToneServer(const ToneServer&) = delete;
  ToneServer& operator=(const ToneServer&) = delete;

  // The server's answer to the room's offer; `then` runs once the offer is taken, before the answer
  // is made (a track put on a section the offer brings).
  std::string answer(const std::string& offer, const std::function<void()>& then = {}) {
    const auto remote = description_of(offer, GST_WEBRTC_SDP_TYPE_OFFER);
    set_description("set-remote-description", remote.get());
    if (then) then();
    return local("create-answer", "answer");
  }
  // An offer of the server's own, as when it moves tracks between sections.
  std::string offer() { return local("create-offer", "offer"); }
  void take_answer(const std::string& answer) {
    const auto remote = description_of(answer, GST_WEBRTC_SDP_TYPE_ANSWER);
    set_description("set-remote-description", remote.get());
  }

  // A participant's track of this pitch goes out on the section at `mline`, from a payloader of its
  // own (its own SSRC), in place of any track there before.
  void forward(unsigned mline, int hz, unsigned ssrc) {
    end_track();
    const std::string pipe =
        "audiotestsrc is-live=true volume=0.5 freq=" + std::to_string(hz) +
        " ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ssrc=" + std::to_string(ssrc) +
        " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
        "encoding-params=(string)2\"";
    GError* error = nullptr;
    track_ = adopt(GST_ELEMENT(gst_object_ref_sink(gst_parse_bin_from_description(pipe.c_str(), TRUE, &error))));
    ASSERT_TRUE(track_) << (error ? error->message : "");
    if (!section_) {
      section_ = adopt(gst_element_request_pad_simple(webrtc_.get(), ("sink_" + std::to_string(mline)).c_str()));
      ASSERT_TRUE(section_);
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_object_get(section_.get(), "transceiver", &transceiver, nullptr);
      const Owned<GstWebRTCRTPTransceiver> held{transceiver};
      ASSERT_TRUE(held);
      g_object_set(held.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    }
    gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(track_.get())));
    const Owned<GstPad> out{gst_element_get_static_pad(track_.get(), "src")};
    ASSERT_EQ(gst_pad_link(out.get(), section_.get()), GST_PAD_LINK_OK);
    gst_element_sync_state_with_parent(track_.get());
  }

  // The participant left: its track stops and leaves the section.
  void end_track() {
    if (!track_) return;
    gst_element_set_state(track_.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_.get()), track_.get());
    track_.reset();
  }

  // Candidates gathered since the last call.
  std::vector<std::pair<guint, std::string>> new_candidates() {
    const std::lock_guard lock(mutex_);
    return std::exchange(candidates_, {});
  }
  void add_candidate(guint mline, const std::string& candidate) {
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", mline, candidate.c_str());
  }

 private:
  void set_description(const char* signal, GstWebRTCSessionDescription* description) {
    ASSERT_TRUE(description);
    const Owned<GstPromise> promise{gst_promise_new()};
    g_signal_emit_by_name(webrtc_.get(), signal, description, promise.get());
    gst_promise_wait(promise.get());
  }

  std::string local(const char* signal, const char* field) {
    const Owned<GstPromise> promise{gst_promise_new()};
    g_signal_emit_by_name(webrtc_.get(), signal, nullptr, promise.get());
    if (gst_promise_wait(promise.get()) != GST_PROMISE_RESULT_REPLIED) return {};
    GstWebRTCSessionDescription* made = nullptr;
    gst_structure_get(gst_promise_get_reply(promise.get()), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
    const Owned<GstWebRTCSessionDescription> description{made};
    if (!description) return {};
    set_description("set-local-description", description.get());
    return text_of(description.get());
  }

  Owned<GstElement> pipeline_;
  Owned<GstElement> webrtc_;
  Owned<GstElement> track_;
  Owned<GstPad> section_;
  std::mutex mutex_;
  std::vector<std::pair<guint, std::string>> candidates_;
};

struct Events final : voice::PeerEvents {
  std::vector<std::pair<std::uint32_t, std::string>> candidates;
  bool connected = false;
  bool failed = false;
  void on_local_candidate(std::uint32_t index, std::string_view candidate) override {
    candidates.emplace_back(index, std::string(candidate));
  }
  void on_peer_connected() override { connected = true; }
  void on_peer_failed() override { failed = true; }
};

// What the server and the room's output do happens on GStreamer's threads, which wake no main loop:
// while one stands, the main loop turns every few milliseconds, so a wait sees it soon.
class Ticking {
 public:
  Ticking()
      : source_(g_timeout_add(
            10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)) {}
  ~Ticking() { g_source_remove(source_); }
  Ticking(const Ticking&) = delete;
  Ticking& operator=(const Ticking&) = delete;

 private:
  guint source_;
};

// Waits for a description the room's peer hands back on the main loop.
std::string made_by(const std::function<void(std::function<void(std::string)>)>& make) {
  std::optional<std::string> sdp;
  make([&](std::string made) { sdp = std::move(made); });
  EXPECT_TRUE(spin_until([&] { return sdp.has_value(); }));
  return sdp.value_or("");
}

// How the server puts the second participant's track on the section the first one's left.
enum class Renaming { server_offer, answer_to_the_rooms_offer };

TEST(ReceiveSectionReuse, ASectionWhoseTrackEndedCarriesTheNextTrackTheServerNamesThere) {
  for (const auto renaming : {Renaming::server_offer, Renaming::answer_to_the_rooms_offer}) {
    SCOPED_TRACE(renaming == Renaming::server_offer ? "by the server's offer" : "by its answer to the room's offer");
    HeardPitches pitches;
    const Ticking ticking;
    ToneServer server;
    Events events;
    auto room = gst_peer_factory({.test_media = true})(events);
    ASSERT_TRUE(room);
    room->use_ice({.stun_server = std::nullopt, .turn_servers = {}, .loopback = true});

    // The room joins with its microphone, then offers one receiving section (the section at index 1),
    // on which the server forwards a first participant's 300 Hz.
    const auto first = made_by([&](auto done) { room->create_offer(std::move(done)); });
    room->apply_answer(server.answer(first));
    const auto with_section = made_by([&](auto done) { room->add_receive_sections(1, std::move(done)); });
    ASSERT_NE(with_section.find("a=recvonly"), std::string::npos);
    room->apply_answer(server.answer(with_section, [&] { server.forward(1, 300, 1111); }));

    std::size_t to_server = 0;
    const auto exchange_candidates = [&] {
      for (; to_server < events.candidates.size(); ++to_server)
        server.add_candidate(events.candidates[to_server].first, events.candidates[to_server].second);
      for (const auto& [mline, candidate] : server.new_candidates()) room->add_remote_candidate(mline, candidate);
    };
    ASSERT_TRUE(spin_until([&] {
                  exchange_candidates();
                  return pitches.heard(300) || events.failed;
                }) &&
                pitches.heard(300))
        << "the first track never played";

    // The first participant leaves; a second one's 700 Hz takes the section.
    if (renaming == Renaming::server_offer) {
      server.forward(1, 700, 2222);
      const auto offer = server.offer();
      ASSERT_FALSE(offer.empty());
      const auto answer = made_by([&](auto done) { room->answer_offer(offer, std::move(done)); });
      ASSERT_FALSE(answer.empty()) << "the room's peer refused the server's offer";
      server.take_answer(answer);
    } else {
      const auto offer = made_by([&](auto done) { room->add_receive_sections(0, std::move(done)); });
      ASSERT_FALSE(offer.empty());
      room->apply_answer(server.answer(offer, [&] { server.forward(1, 700, 2222); }));
    }
    EXPECT_TRUE(spin_until([&] {
      exchange_candidates();
      return pitches.heard(700) || events.failed;
    })) << "the section never carried the second track";
    EXPECT_TRUE(pitches.heard(700));
    EXPECT_FALSE(events.failed);
    room->close();
  }
}

}  // namespace
}  // namespace tarvo::platform::media
