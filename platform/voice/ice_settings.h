#pragma once

// Where the peer connection looks for a path to the media server: the STUN and TURN servers the
// server hands out with the join, read and bounded into plain entries (a media backend writes
// them in its own address form), and whether the loopback interface counts (ICE leaves it out
// unless told otherwise).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/voice/signal_messages.h"

namespace tarvo::platform::voice {

struct StunServer {
  std::string host;  // IPv6 in brackets
  int port = 0;

  friend bool operator==(const StunServer&, const StunServer&) = default;
};

struct TurnServer {
  bool tls = false;  // "turns:"
  std::string host;  // IPv6 in brackets
  int port = 0;
  std::string transport;  // "udp", "tcp", or empty when the address names none
  std::string username;   // never empty; a secret, like the credential
  std::string credential;

  friend bool operator==(const TurnServer&, const TurnServer&) = default;
};

struct IceSettings {
  std::optional<StunServer> stun_server;
  std::vector<TurnServer> turn_servers;
  // The media server is this machine: candidates on the loopback interface, which reach it and
  // nothing the signalling connection does not already reach.
  bool loopback = false;

  friend bool operator==(const IceSettings&, const IceSettings&) = default;
};

// True when the server URL's host is a loopback address ("localhost", 127.0.0.0/8 or [::1]).
[[nodiscard]] bool server_on_loopback(std::string_view server_url);

// The settings for a server at `server_url` that handed out `servers`. webrtcbin keeps one STUN
// server, so the first usable one counts; the first six TURN addresses with credentials count
// (libnice takes a handful of relays; a longer list only costs every join its warnings).
// Addresses that are none of "stun:", "turn:" or "turns:", that are malformed, or whose host is
// longer than a DNS name can be, are skipped.
[[nodiscard]] IceSettings ice_settings(std::string_view server_url, const std::vector<IceServer>& servers);

}  // namespace tarvo::platform::voice
