#include "platform/media/gst_capture.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "platform/media/tone_pitch.h"

namespace tarvo::platform::media {

namespace {

constexpr const char* kTestTonePrefix = "tone-";
// Loud decoded buffers a remote track brings before the test build says it plays.
constexpr int kAudibleBuffersReported = 25;
// The test build's output takes mono at this rate, so a tone's pitch is counted in samples.
constexpr int kTestOutputRate = 48000;

// What the test build's output has heard of one remote track: loud buffers, and its pitch.
struct Hearing {
  int track = 0;  // the output's number, in the order outputs were opened
  int audible_buffers = 0;
  TonePitch pitch{kTestOutputRate};
};

std::atomic<int> outputs_opened = 0;

// Says on stderr what a remote track's sound is: once when it first plays, and its pitch (to the
// hertz) with every second of sound, so a test that asks at any time what is heard finds the answer
// in the last second's lines, a section that carries someone else now included. Window tests read
// these lines.
void hear(GstElement* sink, GstBuffer* buffer) {
  auto* hearing = static_cast<Hearing*>(g_object_get_data(G_OBJECT(sink), "hearing"));
  GstMapInfo map;
  if (!hearing || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const bool audible = hearing->pitch.take(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
  gst_buffer_unmap(buffer, &map);
  if (!audible) return;
  if (++hearing->audible_buffers == kAudibleBuffersReported)
    g_printerr("voice: a remote track plays: %d decoded buffers with sound reached the output\n",
               hearing->audible_buffers);
  if (const auto hz = hearing->pitch.reading())
    g_printerr("voice: remote track %d plays a tone of %ld Hz\n", hearing->track, std::lround(*hz));
}

// Opening the device (and the sound server) happens on the way to READY.
bool reaches_ready(GstElement* element) {
  if (gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) return true;
  gst_element_set_state(element, GST_STATE_NULL);
  return false;
}

}  // namespace

void ensure_gstreamer() {
  static const bool started = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

Owned<GstElement> make_element(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element) return {};
  return adopt(GST_ELEMENT(gst_object_ref_sink(element)));
}

Owned<GstElement> open_source(const MediaSettings& settings, const std::string& device_id, bool silence) {
  Owned<GstElement> source;
  if (silence || settings.test_media) {
    source = make_element("audiotestsrc");
    if (!source) return {};
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    if (silence) {
      gst_util_set_object_arg(G_OBJECT(source.get()), "wave", "silence");
    } else {
      const double frequency = device_id.starts_with(kTestTonePrefix)
                                   ? std::stod(device_id.substr(std::string(kTestTonePrefix).size()))
                                   : 440;
      g_object_set(source.get(), "freq", frequency, nullptr);
    }
  } else {
    source = make_element("pulsesrc");
    if (!source) return {};
    if (!device_id.empty()) g_object_set(source.get(), "device", device_id.c_str(), nullptr);
  }
  if (!reaches_ready(source.get())) return {};
  return source;
}

const char* output_caps(const MediaSettings& settings) {
  // The test build counts a tone's pitch in samples of one channel at a known rate.
  return settings.test_media ? "audio/x-raw,format=S16LE,channels=1,rate=48000" : "audio/x-raw,format=S16LE";
}

Owned<GstElement> open_output(const MediaSettings& settings) {
  if (!settings.test_media) {
    if (auto sink = make_element("autoaudiosink"); sink && reaches_ready(sink.get())) return sink;
  }
  auto sink = make_element("fakesink");
  if (!sink) return {};
  g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  if (settings.test_media) {
    // The test build has no ears: it says on stderr what reached the output (`hear`).
    g_object_set(sink.get(), "signal-handoffs", TRUE, nullptr);
    g_object_set_data_full(G_OBJECT(sink.get()), "hearing", new Hearing{++outputs_opened},
                           [](gpointer p) { delete static_cast<Hearing*>(p); });
    g_signal_connect(sink.get(), "handoff",
                     G_CALLBACK(+[](GstElement* sink, GstBuffer* buffer, GstPad*, gpointer) { hear(sink, buffer); }),
                     nullptr);
  }
  return sink;
}

}  // namespace tarvo::platform::media
