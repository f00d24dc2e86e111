#pragma once

// Where the peer connection looks for a path to the media server: the STUN and TURN servers the
// server hands out with the join, in the address form webrtcbin takes, and whether the loopback
// interface counts (ICE leaves it out unless told otherwise).

#include <string>
#include <string_view>
#include <vector>

#include "platform/voice/signal_messages.h"

namespace tarvo::platform::voice {

struct IceSettings {
  std::string stun_server;                // "stun://host:port"; empty: none
  std::vector<std::string> turn_servers;  // "turn(s)://user:pass@host:port[?transport=udp|tcp]"; hold secrets
  // The media server is this machine: candidates on the loopback interface, which reach it and
  // nothing the signalling connection does not already reach.
  bool loopback = false;

  friend bool operator==(const IceSettings&, const IceSettings&) = default;
};

// True when the server URL's host is a loopback address ("localhost", 127.0.0.0/8 or [::1]).
[[nodiscard]] bool server_on_loopback(std::string_view server_url);

// The settings for a server at `server_url` that handed out `servers`. webrtcbin keeps one STUN
// server, so the first usable one counts; the first six TURN addresses with credentials count.
// Addresses that are none of "stun:", "turn:" or "turns:", that are malformed, or whose host is
// longer than a DNS name can be, are skipped.
[[nodiscard]] IceSettings ice_settings(std::string_view server_url, const std::vector<IceServer>& servers);

}  // namespace tarvo::platform::voice
