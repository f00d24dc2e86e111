/*
 * Lists audio inputs as pairs of an id and a label. Test mode returns two fixed tones before
 * GStreamer is touched; otherwise a device monitor is queried on each call and every device's id
 * is derived from its properties.
 */
#include <string>
#include <vector>

#include "platform/media/gst_capture.h"
#include "platform/media/gst_voice_backend.h"

namespace tarvo::platform::media {

namespace {

// The name pulsesrc takes as its "device": the sound server's node name where the monitor gives
// one, else the device's own internal name.
std::string device_id_of(GstDevice* device) {
  std::string id;
  if (Owned<GstStructure> properties{gst_device_get_properties(device)}) {
    // The first key present ends the search, even if its value is empty; an empty id then falls
    // through to internal-name.
    for (const char* key : {"node.name", "device.name", "object.path"}) {
      if (const char* value = gst_structure_get_string(properties.get(), key)) {
        id = value;
        break;
      }
    }
  }
  // Looked up first because device classes differ, and g_object_get warns about a property the
  // class lacks.
  if (id.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    if (const Owned<gchar> held{name}) id = held.get();
  }
  return id;
}

}  // namespace

std::vector<voice::AudioInput> gst_audio_inputs(MediaSettings settings) {
  if (settings.test_media) return {{"tone-440", "Test tone 440 Hz"}, {"tone-880", "Test tone 880 Hz"}};
  ensure_gstreamer();
  std::vector<voice::AudioInput> inputs;
  const auto monitor = adopt(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
  const auto devices = adopt(gst_device_monitor_get_devices(monitor.get()));
  for (GList* item = devices.get(); item; item = item->next) {
    const Owned<GstDevice> device{GST_DEVICE(item->data)};
    const Owned<gchar> label{gst_device_get_display_name(device.get())};
    std::string id = device_id_of(device.get());
    // A device without an id is left out; one without a label shows its id instead.
    if (!id.empty()) inputs.push_back({id, label ? label.get() : id});
  }
  return inputs;
}

}  // namespace tarvo::platform::media
