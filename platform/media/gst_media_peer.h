#pragma once

#include <string>

#include "platform/voice/voice_backend.h"

namespace tarvo::platform::media {

// Where the audio comes from and goes to. The shipped program captures from the desktop's sound
// server and plays on its output; the test build sends a tone and plays into nothing, so window
// tests hear and capture nothing of the machine they run on.
struct MediaSettings {
  bool test_media = false;
  // How long a room waits for a silent server (the test build waits less).
  voice::RoomLimits room_limits;
};

// A peer connection on GStreamer's webrtcbin: Opus from the chosen input out, every remote Opus
// track decoded and played. With no sound server, remote audio goes nowhere and the microphone
// cannot start; nothing else changes.
[[nodiscard]] voice::PeerFactory gst_peer_factory(MediaSettings settings);

}  // namespace tarvo::platform::media
