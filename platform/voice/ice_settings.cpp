/*
 * Turns the server's list of STUN and TURN addresses into checked, bounded entries, and decides
 * from the server URL whether loopback counts. ice_settings splits each address into scheme, host
 * part and query, then has host_port and turn_transport read the pieces; an address that either of
 * them refuses is skipped and the rest go on. server_on_loopback uses the same host_port, so both
 * follow one rule for what a host may look like.
 */
#include "platform/voice/ice_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace tarvo::platform::voice {

namespace {

// A DNS name is at most 253 characters; an address in brackets is shorter still.
constexpr std::size_t kLongestHost = 253;
// libnice takes a handful of relays; a longer list only costs every join its warnings.
constexpr std::size_t kMaxTurnServers = 6;

struct HostPort {
  std::string host;  // IPv6 in brackets
  int port = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port"; none for anything else.
std::optional<HostPort> host_port(std::string_view text, int default_port) {
  HostPort out{.host = {}, .port = default_port};
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(text.substr(0, close + 1));
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // Without brackets the first colon ends the host, so a bare IPv6 address is refused: "::1"
    // leaves an empty host, and "fe80::1" leaves ":1", which is no number.
    const auto colon = text.find(':');
    out.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  // Brackets alone do not make a host: "[]" has size 2 and fails, as does an empty string.
  const bool host_ok = out.host.size() > (out.host.starts_with('[') ? 2u : 0u) && out.host.size() <= kLongestHost &&
                       std::ranges::all_of(out.host, [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
                       });
  if (!host_ok) return std::nullopt;
  // The second test catches "host:", whose port is empty but was announced; it fails to parse
  // below instead of falling back to the default.
  if (!port.empty() || text.ends_with(':')) {
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    out.port = value;
  }
  return out;
}

// The transport a TURN address asks for: "udp", "tcp", empty when none; none when unreadable.
std::optional<std::string> turn_transport(std::string_view query) {
  if (query.empty()) return std::string();
  // The whole query must match, so another parameter beside the transport, or other letter case,
  // makes the address unreadable.
  if (query == "transport=udp") return std::string("udp");
  if (query == "transport=tcp") return std::string("tcp");
  return std::nullopt;
}

}  // namespace

bool server_on_loopback(std::string_view server_url) {
  const auto scheme_end = server_url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  auto rest = server_url.substr(scheme_end + 3);
  // The authority ends at the path, query or fragment. It is cut there before the "@" search, so
  // an "@" in a path cannot be taken for the end of the user part.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // The port plays no part in the answer; 0 only fills the default, which host_port does not
  // range-check.
  const auto address = host_port(rest, 0);
  if (!address) return false;
  std::string host = address->host;
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  int parts = 0;
  std::string_view left = host;
  while (!left.empty()) {
    const auto dot = left.find('.');
    const auto part = left.substr(0, dot);
    int value = -1;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part must be a whole decimal number, so "127.0.0.x" and "127..0.1" fail here, while
    // "127.1" parses but ends with two parts and fails the count below.
    if (error != std::errc() || end != part.data() + part.size() || value < 0 || value > 255) return false;
    if (parts == 0 && value != 127) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    left = left.substr(dot + 1);
  }
  return parts == 4;
}

IceSettings ice_settings(std::string_view server_url, const std::vector<IceServer>& servers) {
  IceSettings settings;
  settings.loopback = server_on_loopback(server_url);
  for (const auto& server : servers) {
    for (const std::string_view url : server.urls) {
      // Full TURN slots alone do not end the search, since a usable STUN address may still follow.
      if (settings.turn_servers.size() == kMaxTurnServers && settings.stun_server) return settings;
      const auto colon = url.find(':');
      if (colon == std::string_view::npos) continue;
      const auto scheme = url.substr(0, colon);
      auto rest = url.substr(colon + 1);
      // Some servers write "stun://host"; the address form is "stun:host".
      if (rest.starts_with("//")) rest.remove_prefix(2);
      const auto question = rest.find('?');
      // Without a "?" the position is npos, and npos + 1 wraps to 0, which would make the whole
      // address its own query.
      const auto query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
      rest = rest.substr(0, question);
      if (scheme == "stun") {
        const auto address = host_port(rest, 3478);
        // A malformed STUN address does not take the single slot; the next good one still can.
        if (!address || settings.stun_server) continue;
        settings.stun_server = StunServer{.host = address->host, .port = address->port};
      } else if (scheme == "turn" || scheme == "turns") {
        const auto address = host_port(rest, scheme == "turns" ? 5349 : 3478);
        const auto transport = turn_transport(query);
        // A TURN server admits no one without credentials.
        if (!address || !transport || server.username.empty() || server.credential.empty() ||
            settings.turn_servers.size() == kMaxTurnServers)
          continue;
        settings.turn_servers.push_back({.tls = scheme == "turns",
                                         .host = address->host,
                                         .port = address->port,
                                         .transport = *transport,
                                         .username = server.username,
                                         .credential = server.credential});
      }
    }
  }
  return settings;
}

}  // namespace tarvo::platform::voice
