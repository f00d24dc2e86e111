#pragma once

// The ICE servers in the address form webrtcbin takes. Pure text, no GStreamer.

#include <string>

#include "platform/voice/ice_settings.h"

namespace tarvo::platform::media {

// "stun://host:port"
[[nodiscard]] std::string webrtc_stun_address(const voice::StunServer& server);

// "turn(s)://user:pass@host:port[?transport=udp|tcp]": holds the secrets.
[[nodiscard]] std::string webrtc_turn_address(const voice::TurnServer& server);

}  // namespace tarvo::platform::media
