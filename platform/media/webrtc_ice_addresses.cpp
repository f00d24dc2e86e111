#include "platform/media/webrtc_ice_addresses.h"

#include "platform/voice/percent_encoding.h"

namespace tarvo::platform::media {

std::string webrtc_stun_address(const voice::StunServer& server) {
  return "stun://" + server.host + ":" + std::to_string(server.port);
}

std::string webrtc_turn_address(const voice::TurnServer& server) {
  // The credentials go in the address's user part, where ':' and '@' would change its meaning
  // (webrtcbin unescapes them again).
  std::string address = std::string(server.tls ? "turns" : "turn") + "://" + voice::percent_encoded(server.username) +
                        ":" + voice::percent_encoded(server.credential) + "@" + server.host + ":" +
                        std::to_string(server.port);
  if (!server.transport.empty()) address += "?transport=" + server.transport;
  return address;
}

}  // namespace tarvo::platform::media
