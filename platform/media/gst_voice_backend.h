#pragma once

// The voice facility's media as the program ships it: GStreamer for the audio, libsoup for the
// signalling, GLib's main loop for the timers.

#include <vector>

#include "platform/media/gst_media_peer.h"
#include "platform/voice/voice_backend.h"

namespace tarvo::platform::media {

// The audio inputs the device monitor sees (the test build: two test tones).
[[nodiscard]] std::vector<voice::AudioInput> gst_audio_inputs(MediaSettings settings);

// The whole media stack for the voice facility; GStreamer starts on the first call.
[[nodiscard]] voice::VoiceBackend gst_voice_backend(MediaSettings settings);

}  // namespace tarvo::platform::media
