#include "platform/media/gst_media_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/main_loop_task.h"
#include "platform/media/soup_signal_socket.h"

namespace tarvo::platform::media {

namespace {

// Opus is always named with two channels in SDP, whatever it carries.
constexpr const char* kRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";
constexpr const char* kTrackId = "TR_microphone";
constexpr const char* kTestTonePrefix = "tone-";
// Loud decoded buffers a remote track brings before the test build says it plays.
constexpr int kAudibleBuffersReported = 25;

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// A live source for one input; none when the input cannot be opened.
GstElement* open_source(const MediaSettings& settings, const std::string& device_id, bool silence) {
  GstElement* source = nullptr;
  if (silence || settings.test_media) {
    source = make("audiotestsrc");
    if (!source) return nullptr;
    g_object_set(source, "is-live", TRUE, nullptr);
    if (silence) {
      gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
    } else {
      const double frequency = device_id.starts_with(kTestTonePrefix)
                                   ? std::stod(device_id.substr(std::string(kTestTonePrefix).size()))
                                   : 440;
      g_object_set(source, "freq", frequency, nullptr);
    }
  } else {
    source = make("pulsesrc");
    if (!source) return nullptr;
    if (!device_id.empty()) g_object_set(source, "device", device_id.c_str(), nullptr);
  }
  gst_object_ref_sink(source);
  // Opening the device (and the sound server) happens on the way to READY.
  if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return nullptr;
  }
  return source;
}

// Signed 16-bit samples (the test build's output caps) that are more than near-silence.
bool audible(GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  int peak = 0;
  const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
  for (gsize i = 0; i < map.size / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  gst_buffer_unmap(buffer, &map);
  return peak > 1000;
}

// The desktop's audio output, or nothing at all when there is none.
GstElement* open_output(const MediaSettings& settings) {
  if (!settings.test_media) {
    if (GstElement* sink = make("autoaudiosink")) {
      gst_object_ref_sink(sink);
      if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) return sink;
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
    }
  }
  GstElement* sink = make("fakesink");
  gst_object_ref_sink(sink);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  if (settings.test_media) {
    // The test build has no ears: it says on stderr, once, when a remote track's decoded sound
    // has reached the output, which window tests wait for.
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_object_set_data_full(G_OBJECT(sink), "audible-buffers", new int(0),
                           [](gpointer p) { delete static_cast<int*>(p); });
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* sink, GstBuffer* buffer, GstPad*, gpointer) {
                       if (!audible(buffer)) return;
                       auto* count = static_cast<int*>(g_object_get_data(G_OBJECT(sink), "audible-buffers"));
                       if (++*count == kAudibleBuffersReported)
                         g_printerr("voice: a remote track plays: %d decoded buffers with sound reached the output\n",
                                    *count);
                     }),
                     nullptr);
  }
  return sink;
}

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  if (!description) return {};
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

GstWebRTCSessionDescription* parse_description(const std::string& sdp, GstWebRTCSDPType type) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) return nullptr;
  return gst_webrtc_session_description_new(type, message);
}

using HeldDescription = std::shared_ptr<GstWebRTCSessionDescription>;

class GstMediaPeer;

// What GStreamer's own threads reach of a peer: the elements, under references of its own, and
// the way back to the main loop. Promise callbacks hold it, signal handlers hold it weakly and
// take it for the length of a call, so it outlives every callback under way; none of them touches
// the peer itself, which close() may end while they run.
struct PeerCore {
  MediaSettings settings;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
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
    for (GstElement* element : {webrtc, pipeline}) {
      if (!element) continue;
      if (std::this_thread::get_id() == main_thread) {
        gst_object_unref(element);
      } else {
        g_idle_add(+[](gpointer data) -> gboolean {
          gst_object_unref(data);
          return G_SOURCE_REMOVE;
        }, element);
      }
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
  return g_signal_connect_data(instance, signal, handler, new WeakCore(core),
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
    GstElement* pipeline = gst_pipeline_new("voice");
    GstElement* webrtc = make("webrtcbin");
    buffer_ = make("queue");
    volume_ = make("volume");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* encoder = make("opusenc");
    GstElement* payloader = make("rtpopuspay");
    GstElement* filter = make("capsfilter");
    if (!pipeline || !webrtc || !buffer_ || !volume_ || !convert || !resample || !encoder || !payloader || !filter)
      return false;
    core_->pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    core_->webrtc = GST_ELEMENT(gst_object_ref(webrtc));
    source_ = open_source(core_->settings, "", true);
    if (!source_) return false;
    GstCaps* caps = gst_caps_from_string(kRtpCaps);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(payloader, "pt", 111, nullptr);
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    g_object_set(volume_, "mute", TRUE, nullptr);
    // The capture never waits on what lies downstream (webrtcbin holds its input until the
    // connection stands): a source that must stop, to make way for another input, can always stop.
    gst_util_set_object_arg(G_OBJECT(buffer_), "leaky", "downstream");
    gst_bin_add_many(GST_BIN(pipeline), source_, buffer_, volume_, convert, resample, encoder, payloader, filter,
                     webrtc, nullptr);
    gst_object_unref(source_);  // the bin holds it now
    if (!gst_element_link_many(source_, buffer_, volume_, convert, resample, encoder, payloader, filter, nullptr))
      return false;
    if (!gst_element_link_pads(filter, "src", webrtc, "sink_%u")) return false;

    handlers_ = {
        connect_weak(webrtc, "on-negotiation-needed", G_CALLBACK(negotiation_needed), core_),
        connect_weak(webrtc, "on-ice-candidate", G_CALLBACK(ice_candidate), core_),
        connect_weak(webrtc, "pad-added", G_CALLBACK(remote_pad), core_),
        connect_weak(webrtc, "notify::connection-state", G_CALLBACK(connection_state), core_),
    };
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    bus_watch_ = gst_bus_add_watch(bus, drain_bus, nullptr);
    gst_object_unref(bus);
    return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  ~GstMediaPeer() override { close(); }

  void create_offer(std::function<void(std::string)> done) override {
    offer_done_ = std::move(done);
    if (negotiation_needed_) start_offer();
  }

  void use_ice(const voice::IceSettings& settings) override {
    if (!core_) return;
    if (settings.loopback) {
      GstObject* ice = nullptr;
      g_object_get(core_->webrtc, "ice-agent", &ice, nullptr);
      if (ice) {
        for (const char* address : {"127.0.0.1", "::1"}) {
          gboolean added = FALSE;
          g_signal_emit_by_name(ice, "add-local-ip-address", address, &added);
        }
        gst_object_unref(ice);
      }
    }
    if (!settings.stun_server.empty())
      g_object_set(core_->webrtc, "stun-server", settings.stun_server.c_str(), nullptr);
    for (const auto& turn : settings.turn_servers) {
      gboolean added = FALSE;
      g_signal_emit_by_name(core_->webrtc, "add-turn-server", turn.c_str(), &added);
    }
  }

  void apply_answer(const std::string& sdp) override {
    if (!core_) return;
    GstWebRTCSessionDescription* answer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
    if (!answer) return;
    // The first offer becomes local only now: gathering starts here, with the server's ICE settings.
    if (auto offer = std::exchange(first_offer_, {}))
      g_signal_emit_by_name(core_->webrtc, "set-local-description", offer.get(), nullptr);
    g_signal_emit_by_name(core_->webrtc, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
  }

  void add_receive_sections(std::uint32_t audios, std::function<void(std::string)> done) override {
    if (!core_) return done({});
    add_receive_sections(audios);
    renegotiation_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(renegotiation_created, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc, "create-offer", nullptr, promise);
  }

  void answer_offer(const std::string& sdp, std::function<void(std::string)> done) override {
    if (!core_) return;
    GstWebRTCSessionDescription* offer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!offer) return done({});
    answer_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(remote_offer_set, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc, "set-remote-description", offer, promise);
    gst_webrtc_session_description_free(offer);
  }

  void add_remote_candidate(std::uint32_t mline_index, const std::string& candidate) override {
    if (core_) g_signal_emit_by_name(core_->webrtc, "add-ice-candidate", mline_index, candidate.c_str());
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
    for (const gulong handler : std::exchange(handlers_, {})) g_signal_handler_disconnect(core_->webrtc, handler);
    if (core_->pipeline) gst_element_set_state(core_->pipeline, GST_STATE_NULL);
    if (bus_watch_) g_source_remove(std::exchange(bus_watch_, 0));
    core_.reset();
    buffer_ = volume_ = source_ = nullptr;
  }

 private:
  // The old source stops before it leaves, so nothing pushes into an unlinked pad; the new one
  // was opened first, so a failure keeps the old one.
  bool switch_source(const std::string& device_id) {
    if (!core_) return false;
    GstElement* fresh = open_source(core_->settings, device_id, false);
    if (!fresh) return false;
    gst_element_set_state(source_, GST_STATE_NULL);
    gst_element_unlink(source_, buffer_);
    gst_bin_remove(GST_BIN(core_->pipeline), source_);
    gst_bin_add(GST_BIN(core_->pipeline), fresh);
    gst_object_unref(fresh);  // the bin holds it now
    source_ = fresh;
    if (!gst_element_link(source_, buffer_)) return false;
    gst_element_sync_state_with_parent(source_);
    return true;
  }

  void add_receive_sections(std::uint32_t audios) {
    GstCaps* caps = gst_caps_from_string(kRtpCaps);
    for (std::uint32_t i = 0; i < audios; ++i) {
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_signal_emit_by_name(core_->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                            &transceiver);
      if (transceiver) gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
  }

  void start_offer() {
    GstPromise* promise = gst_promise_new_with_change_func(offer_created, strong_share(core_), drop_strong);
    g_signal_emit_by_name(core_->webrtc, "create-offer", nullptr, promise);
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
    gst_promise_unref(promise);
    if (core->closed) return;
    GstPromise* next = gst_promise_new_with_change_func(answer_created, strong_share(core), drop_strong);
    g_signal_emit_by_name(core->webrtc, "create-answer", nullptr, next);
  }

  static void answer_created(GstPromise* promise, gpointer data) {
    description_created(strong_of(data), promise, "answer", &GstMediaPeer::answer_done_, true);
  }

  // The offer or answer a promise brings becomes the local description, at once or, for the first
  // offer, with the answer; its SDP (empty when none came) goes to the waiting callback on the
  // main loop.
  static void description_created(CoreRef core, GstPromise* promise, const char* field,
                                  std::function<void(std::string)> GstMediaPeer::*done, bool apply_now) {
    GstWebRTCSessionDescription* description = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
      if (const GstStructure* reply = gst_promise_get_reply(promise))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    }
    gst_promise_unref(promise);
    std::string sdp;
    HeldDescription kept;
    if (description) {
      sdp = sdp_text(description);
      if (apply_now) {
        g_signal_emit_by_name(core->webrtc, "set-local-description", description, nullptr);
        gst_webrtc_session_description_free(description);
      } else {
        kept = HeldDescription(description, gst_webrtc_session_description_free);
      }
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
    GstElement* decode = make("decodebin");
    if (!decode) return;
    connect_weak(decode, "pad-added", G_CALLBACK(decoded_pad), core);
    gst_bin_add(GST_BIN(core->pipeline), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* sink = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
  }

  static void decoded_pad(GstElement*, GstPad* pad, gpointer data) {
    const auto core = lock_weak(data);
    if (!core || core->closed) return;
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* format = make("capsfilter");
    GstElement* output = open_output(core->settings);
    if (!convert || !resample || !format || !output) return;
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(core->pipeline), convert, resample, format, output, nullptr);
    gst_object_unref(output);
    gst_element_link_many(convert, resample, format, output, nullptr);
    for (GstElement* e : {convert, resample, format, output}) gst_element_sync_state_with_parent(e);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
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

std::string device_id_of(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  std::string id;
  if (properties) {
    for (const char* key : {"node.name", "device.name", "object.path"}) {
      if (const char* value = gst_structure_get_string(properties, key)) {
        id = value;
        break;
      }
    }
    gst_structure_free(properties);
  }
  if (id.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    if (name) id = name;
    g_free(name);
  }
  return id;
}

void ensure_gstreamer() {
  static const bool started = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace

voice::PeerFactory gst_peer_factory(MediaSettings settings) {
  return [settings](voice::PeerEvents& events) -> std::unique_ptr<voice::MediaPeer> {
    ensure_gstreamer();
    auto peer = std::make_unique<GstMediaPeer>(settings, events);
    if (!peer->build()) return nullptr;
    return peer;
  };
}

std::vector<voice::AudioInput> gst_audio_inputs(MediaSettings settings) {
  if (settings.test_media) return {{"tone-440", "Test tone 440 Hz"}, {"tone-880", "Test tone 880 Hz"}};
  ensure_gstreamer();
  std::vector<voice::AudioInput> inputs;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* item = devices; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    gchar* label = gst_device_get_display_name(device);
    std::string id = device_id_of(device);
    if (!id.empty()) inputs.push_back({id, label ? label : id});
    g_free(label);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return inputs;
}

voice::VoiceBackend gst_voice_backend(MediaSettings settings) {
  voice::VoiceBackend backend;
  backend.services.open_signal = soup_signal_opener();
  backend.services.make_peer = gst_peer_factory(settings);
  backend.services.every = [](int seconds, std::function<void()> tick) -> std::function<void()> {
    auto* held = new std::function<void()>(std::move(tick));
    const guint id = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(seconds),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return [id] { g_source_remove(id); };
  };
  backend.services.after = [](int seconds, std::function<void()> fire) -> std::function<void()> {
    GSource* source = g_timeout_source_new_seconds(static_cast<guint>(seconds));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fire)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    // Held, so a cancel after the timer has fired finds the source and not a reused id.
    std::shared_ptr<GSource> held(source, g_source_unref);
    return [held] { g_source_destroy(held.get()); };
  };
  backend.services.soon = run_when_idle;
  backend.services.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  backend.services.limits = settings.room_limits;
  backend.list_inputs = [settings] { return gst_audio_inputs(settings); };
  return backend;
}

}  // namespace tarvo::platform::media
