#include "platform/media/gst_media_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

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

class GstMediaPeer final : public voice::MediaPeer {
 public:
  GstMediaPeer(MediaSettings settings, voice::PeerEvents& events)
      : settings_(settings), events_(events), liveness_(std::make_shared<Liveness>()) {}

  bool build() {
    pipeline_ = gst_pipeline_new("voice");
    webrtc_ = make("webrtcbin");
    buffer_ = make("queue");
    volume_ = make("volume");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* encoder = make("opusenc");
    GstElement* payloader = make("rtpopuspay");
    GstElement* filter = make("capsfilter");
    if (!pipeline_ || !webrtc_ || !buffer_ || !volume_ || !convert || !resample || !encoder || !payloader || !filter)
      return false;
    source_ = open_source(settings_, "", true);
    if (!source_) return false;
    GstCaps* caps = gst_caps_from_string(kRtpCaps);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(payloader, "pt", 111, nullptr);
    gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
    g_object_set(volume_, "mute", TRUE, nullptr);
    // The capture never waits on what lies downstream (webrtcbin holds its input until the
    // connection stands): a source that must stop, to make way for another input, can always stop.
    gst_util_set_object_arg(G_OBJECT(buffer_), "leaky", "downstream");
    gst_bin_add_many(GST_BIN(pipeline_), source_, buffer_, volume_, convert, resample, encoder, payloader, filter,
                     webrtc_, nullptr);
    if (!gst_element_link_many(source_, buffer_, volume_, convert, resample, encoder, payloader, filter, nullptr))
      return false;
    if (!gst_element_link_pads(filter, "src", webrtc_, "sink_%u")) return false;

    g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(negotiation_needed), this);
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(ice_candidate), this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(remote_pad), this);
    g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(ice_state), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    bus_watch_ = gst_bus_add_watch(bus, drain_bus, nullptr);
    gst_object_unref(bus);
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  ~GstMediaPeer() override { close(); }

  void create_offer(std::function<void(std::string)> done) override {
    offer_done_ = std::move(done);
    if (negotiation_needed_) start_offer();
  }

  void use_ice(const voice::IceSettings& settings) override {
    if (!webrtc_) return;
    if (settings.loopback) {
      GstObject* ice = nullptr;
      g_object_get(webrtc_, "ice-agent", &ice, nullptr);
      if (ice) {
        for (const char* address : {"127.0.0.1", "::1"}) {
          gboolean added = FALSE;
          g_signal_emit_by_name(ice, "add-local-ip-address", address, &added);
        }
        gst_object_unref(ice);
      }
    }
    if (!settings.stun_server.empty()) g_object_set(webrtc_, "stun-server", settings.stun_server.c_str(), nullptr);
    for (const auto& turn : settings.turn_servers) {
      gboolean added = FALSE;
      g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    }
  }

  void apply_answer(const std::string& sdp) override {
    if (!webrtc_) return;
    GstWebRTCSessionDescription* answer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
    if (!answer) return;
    // The first offer becomes local only now: gathering starts here, with the server's ICE settings.
    if (auto offer = std::exchange(first_offer_, {}))
      g_signal_emit_by_name(webrtc_, "set-local-description", offer.get(), nullptr);
    g_signal_emit_by_name(webrtc_, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
  }

  void add_receive_sections(std::uint32_t audios, std::function<void(std::string)> done) override {
    if (!webrtc_) return done({});
    add_receive_sections(audios);
    renegotiation_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(renegotiation_created, this, nullptr);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
  }

  void answer_offer(const std::string& sdp, std::function<void(std::string)> done) override {
    if (!webrtc_) return;
    GstWebRTCSessionDescription* offer = parse_description(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!offer) return done({});
    answer_done_ = std::move(done);
    GstPromise* promise = gst_promise_new_with_change_func(remote_offer_set, this, nullptr);
    g_signal_emit_by_name(webrtc_, "set-remote-description", offer, promise);
    gst_webrtc_session_description_free(offer);
  }

  void add_remote_candidate(std::uint32_t mline_index, const std::string& candidate) override {
    if (webrtc_) g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline_index, candidate.c_str());
  }

  bool start_microphone(const std::string& device_id) override { return switch_source(device_id); }

  bool switch_input(const std::string& device_id) override { return switch_source(device_id); }

  void set_microphone_live(bool live) override {
    if (volume_) g_object_set(volume_, "mute", live ? FALSE : TRUE, nullptr);
  }

  [[nodiscard]] std::string microphone_track_id() const override { return kTrackId; }

  void close() override {
    liveness_->alive = false;
    first_offer_.reset();
    if (!pipeline_) return;
    if (webrtc_) g_signal_handlers_disconnect_by_data(webrtc_, this);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (bus_watch_) g_source_remove(bus_watch_);
    gst_object_unref(pipeline_);
    pipeline_ = webrtc_ = buffer_ = volume_ = source_ = nullptr;
  }

 private:
  // The old source stops before it leaves, so nothing pushes into an unlinked pad; the new one
  // was opened first, so a failure keeps the old one.
  bool switch_source(const std::string& device_id) {
    if (!pipeline_) return false;
    GstElement* fresh = open_source(settings_, device_id, false);
    if (!fresh) return false;
    gst_element_set_state(source_, GST_STATE_NULL);
    gst_element_unlink(source_, buffer_);
    gst_bin_remove(GST_BIN(pipeline_), source_);
    gst_bin_add(GST_BIN(pipeline_), fresh);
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
      g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                            &transceiver);
      if (transceiver) gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
  }

  void start_offer() {
    GstPromise* promise = gst_promise_new_with_change_func(offer_created, this, nullptr);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
  }

  // Streaming-thread callbacks: each hops to the main loop before touching the peer's owner.
  static void negotiation_needed(GstElement*, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    run_on_main_loop(self->liveness_, [self] {
      if (self->negotiation_needed_) return;
      self->negotiation_needed_ = true;
      if (self->offer_done_) self->start_offer();
    });
  }

  static void offer_created(GstPromise* promise, gpointer data) {
    static_cast<GstMediaPeer*>(data)->description_created(promise, "offer", &GstMediaPeer::offer_done_, false);
  }

  static void renegotiation_created(GstPromise* promise, gpointer data) {
    static_cast<GstMediaPeer*>(data)->description_created(promise, "offer", &GstMediaPeer::renegotiation_done_, true);
  }

  static void remote_offer_set(GstPromise* promise, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    gst_promise_unref(promise);
    GstPromise* next = gst_promise_new_with_change_func(answer_created, self, nullptr);
    g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr, next);
  }

  static void answer_created(GstPromise* promise, gpointer data) {
    static_cast<GstMediaPeer*>(data)->description_created(promise, "answer", &GstMediaPeer::answer_done_, true);
  }

  // The offer or answer a promise brings becomes the local description, at once or, for the first
  // offer, with the answer; its SDP (empty when none came) goes to the waiting callback on the
  // main loop.
  void description_created(GstPromise* promise, const char* field, std::function<void(std::string)> GstMediaPeer::*done,
                           bool apply_now) {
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
        g_signal_emit_by_name(webrtc_, "set-local-description", description, nullptr);
        gst_webrtc_session_description_free(description);
      } else {
        kept = HeldDescription(description, gst_webrtc_session_description_free);
      }
    }
    run_on_main_loop(liveness_, [this, sdp, done, kept] {
      if (kept) first_offer_ = kept;
      if (auto waiting = std::exchange(this->*done, {})) waiting(sdp);
    });
  }

  static void ice_candidate(GstElement*, guint mline_index, gchar* candidate, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    run_on_main_loop(self->liveness_, [self, mline_index, text = std::string(candidate ? candidate : "")] {
      self->events_.on_local_candidate(mline_index, text);
    });
  }

  static void ice_state(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) return;
    run_on_main_loop(self->liveness_, [self] { self->events_.on_peer_failed(); });
  }

  // A remote track: decoded and played, each on an output of its own.
  static void remote_pad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !self->pipeline_) return;
    GstElement* decode = make("decodebin");
    if (!decode) return;
    g_signal_connect(decode, "pad-added", G_CALLBACK(decoded_pad), self);
    gst_bin_add(GST_BIN(self->pipeline_), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* sink = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
  }

  static void decoded_pad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<GstMediaPeer*>(data);
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* format = make("capsfilter");
    GstElement* output = open_output(self->settings_);
    if (!convert || !resample || !format || !output) return;
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(self->pipeline_), convert, resample, format, output, nullptr);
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

  MediaSettings settings_;
  voice::PeerEvents& events_;
  std::shared_ptr<Liveness> liveness_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  GstElement* buffer_ = nullptr;
  GstElement* volume_ = nullptr;
  GstElement* source_ = nullptr;
  guint bus_watch_ = 0;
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
  backend.services.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  backend.list_inputs = [settings] { return gst_audio_inputs(settings); };
  return backend;
}

}  // namespace tarvo::platform::media
