#pragma once

#include <string>

#include <gst/gst.h>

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

// Makes the webrtcbin gather candidates on the loopback addresses only, for a media server on
// loopback: a machine whose only interface is loopback gathers none otherwise.
void take_loopback_candidates(GstElement* webrtc);

}  // namespace tarvo::platform::media
