#include "platform/media/gst_capture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tarvo::platform::media {

namespace {

constexpr const char* kTestTonePrefix = "tone-";
// Loud decoded buffers a remote track brings before the test build says it plays.
constexpr int kAudibleBuffersReported = 25;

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

Owned<GstElement> open_output(const MediaSettings& settings) {
  if (!settings.test_media) {
    if (auto sink = make_element("autoaudiosink"); sink && reaches_ready(sink.get())) return sink;
  }
  auto sink = make_element("fakesink");
  if (!sink) return {};
  g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  if (settings.test_media) {
    // The test build has no ears: it says on stderr, once, when a remote track's decoded sound
    // has reached the output, which window tests wait for.
    g_object_set(sink.get(), "signal-handoffs", TRUE, nullptr);
    g_object_set_data_full(G_OBJECT(sink.get()), "audible-buffers", new int(0),
                           [](gpointer p) { delete static_cast<int*>(p); });
    g_signal_connect(sink.get(), "handoff", G_CALLBACK(+[](GstElement* sink, GstBuffer* buffer, GstPad*, gpointer) {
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

}  // namespace tarvo::platform::media
