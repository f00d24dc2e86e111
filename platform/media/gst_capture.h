#pragma once

// The ends of the audio path: where a microphone's sound comes from and where a remote track
// plays, both opened far enough (READY) that a missing device shows before they join a pipeline.

#include <string>

#include "platform/media/gst_media_peer.h"
#include "platform/media/gst_owned.h"

namespace tarvo::platform::media {

// Starts GStreamer, once per process.
void ensure_gstreamer();

// A new element of `factory`, its floating reference taken over; none when the factory is missing.
[[nodiscard]] Owned<GstElement> make_element(const char* factory);

// A live source for one input (empty: the system's default; `silence`: none yet); none when the
// input cannot be opened.
[[nodiscard]] Owned<GstElement> open_source(const MediaSettings& settings, const std::string& device_id, bool silence);

// The desktop's audio output, or nothing at all when there is none.
[[nodiscard]] Owned<GstElement> open_output(const MediaSettings& settings);
// What a remote track is turned into for the output.
[[nodiscard]] const char* output_caps(const MediaSettings& settings);

}  // namespace tarvo::platform::media
