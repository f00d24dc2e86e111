#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace tarvo::updates {

// How a request travels. Certificates and host names are always verified, and only the listed
// schemes are spoken, redirects included: https for the update requests.
struct Transport {
  std::string ca_file;  // empty: the system's trust store
  std::string protocols = "https";  // as libcurl lists them, "http,https" say
  // One limit for every phase: the connection (name, TCP and TLS handshake) must be made within
  // it, and afterwards less than min_bytes_per_second for this long (no answer, a stalled body, a
  // body that trickles) ends it.
  long idle_seconds = 60;
  long min_bytes_per_second = 1;
  // The whole request, connection and redirects included, must end within this; 0: no such limit.
  long deadline_seconds = 0;
  std::uint64_t max_bytes = 512ULL * 1024 * 1024;        // a larger body is refused before it fills memory
  std::string body_name = "the update server's answer";  // what the refusal of a larger body calls it
  std::string user_agent;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A GET whose whole body is read unless the status is outside 200 to 299 (the body is then
// dropped).
[[nodiscard]] Expected<HttpResponse> http_get(const std::string& url, const std::string& accept,
                                              const Transport& transport);

// Called for every body chunk before it is kept, with its length and the announced total.
using ChunkObserver = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// A GET of a package: a status outside 200 to 299 is a failure with its reason phrase.
[[nodiscard]] Expected<std::vector<std::uint8_t>> download_body(const std::string& url, const Transport& transport,
                                                                const ChunkObserver& on_chunk);

// The failure text of a body larger than the transport's `max_bytes`.
[[nodiscard]] std::string body_too_large_text(const Transport& transport);

// "Not Found" for 404; "<unknown status code>" for a code without a standard phrase.
[[nodiscard]] std::string reason_phrase(long status);
// The failure text of a package request answered with `status`.
[[nodiscard]] std::string download_status_text(long status);

}  // namespace tarvo::updates
