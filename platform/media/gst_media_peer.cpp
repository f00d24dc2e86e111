#include "platform/media/gst_media_peer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/glib/main_loop.h"
#include "platform/media/gst_capture.h"
#include "platform/media/gst_owned.h"
#include "platform/media/main_loop_task.h"
#include "platform/media/webrtc_ice_addresses.h"

namespace tarvo::platform::media {

namespace {

// Opus is always named with two channels in SDP, whatever it carries.
constexpr const char* kRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";
constexpr const char* kTrackId = "TR_microphone";

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  if (!description) return {};
  const Owned<gchar> text{gst_sdp_message_as_text(description->sdp)};
  return text ? text.get() : "";
}

Owned<GstWebRTCSessionDescription> parse_description(const std::string& sdp, GstWebRTCSDPType type) {
  GstSDPMessage* parsed = nullptr;
  const GstSDPResult result = gst_sdp_message_new_from_text(sdp.c_str(), &parsed);
  Owned<GstSDPMessage> message{parsed};
  if (result != GST_SDP_OK || !message) return {};
  return adopt(gst_webrtc_session_description_new(type, message.release()));
}

using HeldDescription = std::shared_ptr<GstWebRTCSessionDescription>;

class GstMediaPeer;

// What GStreamer's own threads reach of a peer: the elements, under references of its own, and
// the way back to the main loop. Promise callbacks hold it, signal handlers hold it weakly and
// take it for the length of a call, so it outlives every callback under way; none of them touches
// the peer itself, which close() may end while they run.
struct PeerCore {
  MediaSettings settings;
  Owned<GstElement> pipeline;
  Owned<GstElement> webrtc;
  // Read only on the main loop, by tasks that find `liveness` still alive.
  GstMediaPeer* peer = nullptr;
  std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
  std::atomic<bool> closed = false;
  std::thread::id main_thread = std::this_thread::get_id();

  PeerCore() = default;
  PeerCore(const PeerCore&) = delete;
  PeerCore& operator=(const PeerCore&) = delete;
  // The last holder may be a GStreamer thread, even webrtcbin's own, which a webrtcbin let go there
  // would wait for: the elements go on the main loop then.
  ~PeerCore() {
    if (std::this_thread::get_id() == main_thread) return;
    for (Owned<GstElement>* element : {&webrtc, &pipeline}) {
      if (*element) glib::post([held = std::shared_ptr<GstElement>(std::move(*element))] {});
    }
  }
};

using CoreRef = std::shared_ptr<PeerCore>;
using WeakCore = std::weak_ptr<PeerCore>;

// A share of the core as a callback's data, dropped by GLib with the promise.
gpointer strong_share(const CoreRef& core) { return new CoreRef(core); }
void drop_strong(gpointer data) { delete static_cast<CoreRef*>(data); }
const CoreRef& strong_of(gpointer data) { return *static_cast<CoreRef*>(data); }

// A signal handler's data: a weak share, so an element's handlers never keep that element alive.
gulong connect_weak(gpointer instance, const char* signal, GCallback handler, const CoreRef& core) {
  return g_signal_connect_data(
      instance, signal, handler, new WeakCore(core),
      [](gpointer data, GClosure*) { delete static_cast<WeakCore*>(data); }, GConnectFlags{});
}
CoreRef lock_weak(gpointer data) { return static_cast<WeakCore*>(data)->lock(); }

class GstMediaPeer final : public voice::MediaPeer {
 public:
  GstMediaPeer(MediaSettings settings, voice::PeerEvents& events)
      : events_(events), core_(std::make_shared<PeerCore>()), liveness_(core_->liveness) {
    core_->settings = settings;
    core_->peer = this;
  }

  bool build() {
    auto pipeline = adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("voice"))));
    auto webrtc = make_element("webrtcbin");
    auto buffer = make_element("queue");
    auto volume = make_element("volume");
    auto convert = make_element("audioconvert");
    auto resample = make_element("audioresample");
    auto encoder = make_element("opusenc");
    auto payloader = make_element("rtpopuspay");
    auto filter = make_element("capsfilter");
    if (!pipeline || !webrtc || !buffer || !volume || !convert || !resample || !encoder || !payloader || !filter)
      return false;
    core_->webrtc = adopt(GST_ELEMENT(gst_object_ref(webrtc.get())));
    auto source = open_source(core_->settings, "", true);
    if (!source) return false;
    const auto caps = adopt(gst_caps_from_string(kRtpCaps));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    g_object_set(payloader.get(), "pt", 111, nullptr);
    gst_util_set_object_arg(G_OBJECT(webrtc.get()), "bundle-policy", "max-bundle");
    g_object_set(volume.get(), "mute", TRUE, nullptr);
    // The capture never waits on what lies downstream (webrtcbin holds its input until the
    // connection stands): a source that must stop, to make way for another input, can always stop.
    gst_util_set_object_arg(G_OBJECT(buffer.get()), "leaky", "downstream");
    // The bin holds the elements from here on; the peer keeps a few of them borrowed.
    source_ = source.get();
    buffer_ = buffer.get();
    volume_ = volume.get();
    gst_bin_add_many(GST_BIN(pipeline.get()), source_, buffer_, volume_, convert.get(), resample.get(), encoder.get(),
                     payloader.get(), filter.get(), webrtc.get(), nullptr);
    core_->pipeline = std::move(pipeline);
    if (!gst_element_link_many(source_, buffer_, volume_, convert.get(), resample.get(), encoder.get(), payloader.get(),
                               filter.get(), nullptr))
      return false;
    if (!gst_element_link_pads(filter.get(), "src", webrtc.get(), "sink_%u")) return false;

    handlers_ = {
        connect_weak(webrtc.get(), "on-negotiation-needed", G_CALLBACK(negotiation_needed), core_),
        connect_weak(webrtc.get(), "on-ice-candidate", G_CALLBACK(ice_candidate), core_),
        connect_weak(webrtc.get(), "pad-added", G_CALLBACK(remote_pad), core_),
        connect_weak(webrtc.get(), "notify::connection-state", G_CALLBACK(connection_state), core_),
    };
    const auto bus = adopt(gst_pipeline_get_bus(GST_PIPELINE(core_->pipeline.get())));
    bus_watch_ = gst_bus_add_watch(bus.get(), drain_bus, nullptr);
    return gst_element_set_state(core_->pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  ~GstMediaPeer() override { close(); }

  void create_offer(std::function<void(std::string)> done) override {
    offer_done_ = std::move(done);
    if (negotiation_needed_) start_offer();
  }

  void use_ice(const voice::IceSettings& settings) override {
    if (!core_) return;
    if (settings.loopback) take_loopback_candidates(core_->webrtc.get());
    if (settings.stun_server)
      g_object_set(core_->webrtc.get(), "stun-server", webrtc_stun_address(*settings.stun_server).c_str(), nullptr);
    for (const auto& turn : settings.turn_servers) {
      gboolean added = FALSE;
      g_signal_emit_by_name(core_->webrtc.get(), "add-turn-server", webrtc_turn_address(turn).c_str(), &added);
    }
  }

  void apply_answer(const std::string& sdp) override {
    if (!core_) return;
    const auto answer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
    if (!answer) return;
    // The first offer becomes local only now: gathering starts here, with the server's ICE settings.
    if (auto offer = std::exchange(first_offer_, {}))
      g_signal_emit_by_name(core_->webrtc.get(), "set-local-description", offer.get(), nullptr);
    g_signal_emit_by_name(core_->webrtc.get(), "set-remote-description", answer.get(), nullptr);
  }

  void add_receive_sections(std::uint32_t audios, std::function<void(std::string)> done) override {
    if (!core_) return done({});
    add_receive_sections(audios);
    renegotiation_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(renegotiation_created, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc.get(), "create-offer", nullptr, promise);
  }

  void answer_offer(const std::string& sdp, std::function<void(std::string)> done) override {
    if (!core_) return;
    const auto offer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!offer) return done({});
    answer_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(remote_offer_set, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc.get(), "set-remote-description", offer.get(), promise);
  }

  void add_remote_candidate(std::uint32_t mline_index, const std::string& candidate) override {
    if (core_) g_signal_emit_by_name(core_->webrtc.get(), "add-ice-candidate", mline_index, candidate.c_str());
  }

  bool start_microphone(const std::string& device_id) override { return switch_source(device_id); }

  bool switch_input(const std::string& device_id) override { return switch_source(device_id); }

  void set_microphone_live(bool live) override {
    if (volume_) g_object_set(volume_, "mute", live ? FALSE : TRUE, nullptr);
  }

  [[nodiscard]] std::string microphone_track_id() const override { return kTrackId; }

  // The peer ends here; the elements stay, stopped, until the last callback under way lets go.
  void close() override {
    liveness_->alive = false;
    first_offer_.reset();
    if (!core_) return;
    core_->closed = true;
    for (const gulong handler : std::exchange(handlers_, {})) g_signal_handler_disconnect(core_->webrtc.get(), handler);
    if (core_->pipeline) gst_element_set_state(core_->pipeline.get(), GST_STATE_NULL);
    if (bus_watch_) g_source_remove(std::exchange(bus_watch_, 0));
    core_.reset();
    buffer_ = volume_ = source_ = nullptr;
  }

 private:
  // The old source stops before it leaves, so nothing pushes into an unlinked pad; the new one
  // was opened first, so a failure keeps the old one.
  bool switch_source(const std::string& device_id) {
    if (!core_) return false;
    auto fresh = open_source(core_->settings, device_id, false);
    if (!fresh) return false;
    gst_element_set_state(source_, GST_STATE_NULL);
    gst_element_unlink(source_, buffer_);
    gst_bin_remove(GST_BIN(core_->pipeline.get()), source_);
    gst_bin_add(GST_BIN(core_->pipeline.get()), fresh.get());  // the bin holds it from here on
    source_ = fresh.get();
    if (!gst_element_link(source_, buffer_)) return false;
    gst_element_sync_state_with_parent(source_);
    return true;
  }

  void add_receive_sections(std::uint32_t audios) {
    const auto caps = adopt(gst_caps_from_string(kRtpCaps));
    for (std::uint32_t i = 0; i < audios; ++i) {
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_signal_emit_by_name(core_->webrtc.get(), "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                            caps.get(), &transceiver);
      const Owned<GstWebRTCRTPTransceiver> added{transceiver};
    }
  }

  void start_offer() {
    GstPromise* promise = gst_promise_new_with_change_func(offer_created, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc.get(), "create-offer", nullptr, promise);
  }

  // Runs `task` with the peer on the main loop, unless the peer has closed by then.
  static void on_peer(const CoreRef& core, std::function<void(GstMediaPeer&)> task) {
    run_on_main_loop(core->liveness, [peer = core->peer, task = std::move(task)] { task(*peer); });
  }

  // GStreamer-thread callbacks from here on: each reaches only the core, and the peer through the
  // main loop.
  static void negotiation_needed(GstElement*, gpointer data) {
    const auto core = lock_weak(data);
    if (!core) return;
    on_peer(core, [](GstMediaPeer& peer) {
      if (peer.negotiation_needed_) return;
      peer.negotiation_needed_ = true;
      if (peer.offer_done_) peer.start_offer();
    });
  }

  static void offer_created(GstPromise* promise, gpointer data) {
    description_created(strong_of(data), promise, "offer", &GstMediaPeer::offer_done_, false);
  }

  static void renegotiation_created(GstPromise* promise, gpointer data) {
    description_created(strong_of(data), promise, "offer", &GstMediaPeer::renegotiation_done_, true);
  }

  static void remote_offer_set(GstPromise* promise, gpointer data) {
    const CoreRef core = strong_of(data);  // a copy: the promise's share may go with it
    const Owned<GstPromise> finished{promise};
    if (core->closed) return;
    GstPromise* next = gst_promise_new_with_change_func(answer_created, strong_share(core), drop_strong);
    g_signal_emit_by_name(core->webrtc.get(), "create-answer", nullptr, next);
  }

  static void answer_created(GstPromise* promise, gpointer data) {
    description_created(strong_of(data), promise, "answer", &GstMediaPeer::answer_done_, true);
  }

  // The offer or answer a promise brings becomes the local description, at once or, for the first
  // offer, with the answer; its SDP (empty when none came) goes to the waiting callback on the
  // main loop.
  static void description_created(CoreRef core, GstPromise* promise, const char* field,
                                  std::function<void(std::string)> GstMediaPeer::*done, bool apply_now) {
    GstWebRTCSessionDescription* made = nullptr;
    {
      const Owned<GstPromise> finished{promise};
      if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        if (const GstStructure* reply = gst_promise_get_reply(promise))
          gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made, nullptr);
      }
    }
    Owned<GstWebRTCSessionDescription> description{made};
    std::string sdp;
    HeldDescription kept;
    if (description) {
      sdp = sdp_text(description.get());
      if (apply_now)
        g_signal_emit_by_name(core->webrtc.get(), "set-local-description", description.get(), nullptr);
      else
        kept = std::move(description);
    }
    on_peer(core, [sdp, done, kept](GstMediaPeer& peer) {
      if (kept) peer.first_offer_ = kept;
      if (auto waiting = std::exchange(peer.*done, {})) waiting(sdp);
    });
  }

  static void ice_candidate(GstElement*, guint mline_index, gchar* candidate, gpointer data) {
    const auto core = lock_weak(data);
    if (!core) return;
    on_peer(core, [mline_index, text = std::string(candidate ? candidate : "")](GstMediaPeer& peer) {
      peer.events_.on_local_candidate(mline_index, text);
    });
  }

  static void connection_state(GstElement* webrtc, GParamSpec*, gpointer data) {
    const auto core = lock_weak(data);
    if (!core) return;
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
      on_peer(core, [](GstMediaPeer& peer) { peer.events_.on_peer_connected(); });
    else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
      on_peer(core, [](GstMediaPeer& peer) { peer.events_.on_peer_failed(); });
  }

  // A remote track: decoded and played, each on an output of its own.
  static void remote_pad(GstElement*, GstPad* pad, gpointer data) {
    const auto core = lock_weak(data);
    if (!core || core->closed || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    const auto decode = make_element("decodebin");
    if (!decode) return;
    connect_weak(decode.get(), "pad-added", G_CALLBACK(decoded_pad), core);
    gst_bin_add(GST_BIN(core->pipeline.get()), decode.get());
    gst_element_sync_state_with_parent(decode.get());
    const auto sink = adopt(gst_element_get_static_pad(decode.get(), "sink"));
    gst_pad_link(pad, sink.get());
  }

  static void decoded_pad(GstElement*, GstPad* pad, gpointer data) {
    const auto core = lock_weak(data);
    if (!core || core->closed) return;
    const auto convert = make_element("audioconvert");
    const auto resample = make_element("audioresample");
    const auto format = make_element("capsfilter");
    const auto output = open_output(core->settings);
    if (!convert || !resample || !format || !output) return;
    const auto caps = adopt(gst_caps_from_string(output_caps(core->settings)));
    g_object_set(format.get(), "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(core->pipeline.get()), convert.get(), resample.get(), format.get(), output.get(), nullptr);
    gst_element_link_many(convert.get(), resample.get(), format.get(), output.get(), nullptr);
    for (GstElement* e : {convert.get(), resample.get(), format.get(), output.get()})
      gst_element_sync_state_with_parent(e);
    const auto sink = adopt(gst_element_get_static_pad(convert.get(), "sink"));
    gst_pad_link(pad, sink.get());
  }

  // The bus is read only so its messages do not pile up: failures surface as the states the
  // peer and the room report.
  static gboolean drain_bus(GstBus*, GstMessage*, gpointer) { return G_SOURCE_CONTINUE; }

  voice::PeerEvents& events_;
  CoreRef core_;  // none once closed
  std::shared_ptr<Liveness> liveness_;
  // Borrowed from the pipeline, on the main loop only.
  GstElement* buffer_ = nullptr;
  GstElement* volume_ = nullptr;
  GstElement* source_ = nullptr;
  guint bus_watch_ = 0;
  std::vector<gulong> handlers_;
  bool negotiation_needed_ = false;
  std::function<void(std::string)> offer_done_;
  std::function<void(std::string)> answer_done_;
  std::function<void(std::string)> renegotiation_done_;
  HeldDescription first_offer_;  // made, not yet the local description
};

}  // namespace

void take_loopback_candidates(GstElement* webrtc) {
  GstObject* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  const Owned<GstObject> ice{agent};
  if (!ice) return;
  for (const char* address : {"127.0.0.1", "::1"}) {
    gboolean added = FALSE;
    g_signal_emit_by_name(ice.get(), "add-local-ip-address", address, &added);
  }
}

voice::PeerFactory gst_peer_factory(MediaSettings settings) {
  return [settings](voice::PeerEvents& events) -> std::unique_ptr<voice::MediaPeer> {
    ensure_gstreamer();
    auto peer = std::make_unique<GstMediaPeer>(settings, events);
    if (!peer->build()) return nullptr;
    return peer;
  };
}

}  // namespace tarvo::platform::media
