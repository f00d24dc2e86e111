/*
 * Performs one blocking GET through libcurl and yields either a short text body or a package's
 * bytes, with failures told as text. Both entry points fill an Exchange and pass it to perform,
 * which configures a fresh handle and runs it. Meanwhile the header and body callbacks work on
 * that same Exchange: they enforce the size cap, gather the bytes and, when they abort, leave the
 * reason there. perform reads those reasons before libcurl's own code, which would show such an
 * abort only as a write error.
 */
#include "src/updates/http_client.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "src/updates/http_headers.h"
#include "src/updates/progress.h"

namespace tarvo::updates {

namespace {

// The flag makes requests that start together on several threads wait for one initialisation
// before either creates a handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// A floor of 1, as check_manifest sets it, takes the singular: with 30 idle seconds the text ends
// "less than 1 byte per second arrived for 30 seconds".
std::string stalled_text(const Transport& transport) {
  const long floor = transport.min_bytes_per_second;
  return "the transfer stalled: less than " + std::to_string(floor) + (floor == 1 ? " byte" : " bytes") +
         " per second arrived for " + std::to_string(transport.idle_seconds) + " seconds";
}

std::string deadline_text(const Transport& transport) {
  return "the transfer stalled: " + transport.body_name + " did not arrive within " +
         std::to_string(transport.deadline_seconds) + " seconds";
}

// State of one request, reaching the callbacks through libcurl's user pointer. The transport and
// observer are borrowed from the caller, and the handle is destroyed when perform returns, so the
// easy pointer must not be used after that.
struct Exchange {
  const Transport* transport = nullptr;
  CURL* easy = nullptr;
  // Empty until a Content-Length parses, and again at each new status line; the observer gets it
  // as it stands.
  std::optional<std::uint64_t> total;
  std::optional<long> refused_status;  // a package request answered outside 200 to 299
  // Set by a callback just before it aborts, and reported in place of libcurl's message.
  std::optional<std::string> stop_reason;
  bool stream_package = false;
  const ChunkObserver* on_chunk = nullptr;
  std::vector<std::uint8_t> bytes;
};

// Runs for each header line. Returning anything but the length handed over aborts the transfer,
// which is what the 0 below does.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  // Each response of a redirect chain starts anew; only the last one counts.
  if (line.starts_with("HTTP/")) x->total.reset();
  if (auto length = header_value(line, "content-length")) {
    x->total = parse_content_length(*length);
    // Refuses early, before any of the body is read. A length equal to the cap passes, and a
    // response that announces none is still held to the cap by on_body.
    if (x->total && *x->total > x->transport->max_bytes) {
      long status = 0;
      curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
      // A redirect or an error page may announce any length, since its body is not kept.
      if (status >= 200 && status <= 299) {
        x->stop_reason = body_too_large_text(*x->transport);
        return 0;
      }
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // Nothing of an error page is kept.
    if (x->stream_package) {
      // Aborting spares the rest of the error page. The status is noted because download_body
      // words its failure from it.
      x->refused_status = status;
      return CURL_WRITEFUNC_ERROR;
    }
    // Claiming the whole chunk lets the transfer end normally, so http_get can still return the
    // status, with an empty body.
    return length;
  }
  // Checked before appending, so the buffer never passes the cap: with a cap of 100 and 90 held, a
  // chunk of 10 is kept and one of 11 ends the transfer.
  if (x->bytes.size() + length > x->transport->max_bytes) {
    x->stop_reason = body_too_large_text(*x->transport);
    return CURL_WRITEFUNC_ERROR;
  }
  // http_get leaves the pointer null, and the function it points to may itself be empty; calling
  // an empty one would throw.
  if (x->on_chunk && *x->on_chunk) (*x->on_chunk)(length, x->total);
  x->bytes.insert(x->bytes.end(), data, data + length);
  return length;
}

// Needs x.transport set. Returns the last response's status whatever its class, so callers must
// judge it themselves; a failure means that the exchange itself did not complete.
Expected<long> perform(const std::string& url, const std::string& accept, Exchange& x) {
  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return failure("the HTTP client could not be created");
  // Both callbacks ask this handle for the status, so it is set before the transfer starts.
  x.easy = easy.get();
  // libcurl writes into this buffer directly, so it must stay in scope through the transfer. The
  // leading zero lets an unwritten message be recognised afterwards.
  char error[CURL_ERROR_SIZE] = {0};
  Headers headers(curl_slist_append(nullptr, ("Accept: " + accept).c_str()), curl_slist_free_all);
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // libcurl copies the strings it is given but not this list, which must live until the transfer
  // is over.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, x.transport->user_agent.c_str());
  // A client that cannot be held to https (and to the build's trust) must not be used at all.
  const char* protocols = x.transport->protocols.c_str();
  // The first option governs the address asked for, the second the targets of redirects, so both
  // are needed.
  if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) != CURLE_OK ||
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) != CURLE_OK)
    return failure("the HTTP client cannot be limited to " + x.transport->protocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host that was asked for.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // With no file named, libcurl's default certificate store stays in use.
  if (!x.transport->ca_file.empty() && curl_easy_setopt(e, CURLOPT_CAINFO, x.transport->ca_file.c_str()) != CURLE_OK)
    return failure("the HTTP client cannot use the certificate file " + x.transport->ca_file);
  // A server that takes the connection and never finishes the handshake would otherwise hold
  // the request for libcurl's own five minutes; the transfer limit below starts only after it.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, x.transport->idle_seconds);
  // libcurl averages the speed over the last few seconds, so a server that sends a burst now and
  // then passes; one that trickles a byte at a time does not.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, x.transport->min_bytes_per_second);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, x.transport->idle_seconds);
  // This limit covers the whole request, connection and redirects included; a deadline of 0 leaves
  // it without one.
  if (x.transport->deadline_seconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, x.transport->deadline_seconds);
  // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(e);
  // Comes before the code is looked at, since the callback's abort has made that an error; the
  // status goes back as a value.
  if (x.refused_status) return *x.refused_status;
  if (x.stop_reason) return failure(*x.stop_reason);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // Low speed, deadline and connection limits share one code; only the message singles out the
    // first.
    if (std::string_view(error).starts_with("Operation too slow")) return failure(stalled_text(*x.transport));
    // Once the connection is made (TLS included) only the deadline can end the request this way.
    // Before that, a deadline reads like the connection's own limit in libcurl's words, and the time
    // taken tells them apart; libcurl's own clock may fire a little before ours has counted it all.
    const long deadline = x.transport->deadline_seconds;
    curl_off_t ready_us = 0;
    const bool connected = curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &ready_us) == CURLE_OK && ready_us > 0;
    const auto taken = std::chrono::steady_clock::now() - started;
    // With a deadline of 20 seconds and no connection yet, 19.8 seconds taken is past 19.75 and
    // counts as the deadline, while a connection limit of 10 falls through to the text below.
    if (deadline > 0 && (connected || taken >= std::chrono::seconds(deadline) - std::chrono::milliseconds(250)))
      return failure(deadline_text(*x.transport));
    return failure("the update server did not complete the connection within " +
                   std::to_string(x.transport->idle_seconds) + " seconds");
  }
  // The buffer can stay empty on some errors; the code's general description then stands in.
  if (code != CURLE_OK) return failure(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

// An error status is not a failure here: the caller gets it with an empty body and must check it.
Expected<HttpResponse> http_get(const std::string& url, const std::string& accept, const Transport& transport) {
  Exchange x;
  x.transport = &transport;
  auto status = perform(url, accept, x);
  if (!status) return std::unexpected(status.error());
  HttpResponse out;
  out.status = *status;
  if (*status >= 200 && *status <= 299) out.body.assign(x.bytes.begin(), x.bytes.end());
  return out;
}

// Unlike http_get, treats a status outside 200 to 299 as a failure, and moves the gathered bytes
// out rather than copying them.
Expected<std::vector<std::uint8_t>> download_body(const std::string& url, const Transport& transport,
                                                  const ChunkObserver& on_chunk) {
  Exchange x;
  x.transport = &transport;
  x.stream_package = true;
  x.on_chunk = &on_chunk;
  auto status = perform(url, "application/octet-stream", x);
  if (!status) return std::unexpected(status.error());
  // Also catches an error answer without a body, which never reaches on_body and so arrives here
  // as an ordinary status.
  if (*status < 200 || *status > 299) return failure(download_status_text(*status));
  return std::move(x.bytes);
}

// Shared by both callbacks, so an announced excess and one found while reading give the same text.
std::string body_too_large_text(const Transport& transport) {
  return transport.body_name + " is larger than the limit of " + std::to_string(transport.max_bytes) + " bytes";
}

// A code that is not in the table, such as 599, gets the placeholder, so the text is never empty.
std::string reason_phrase(long status) {
  static const std::map<long, std::string_view> kPhrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Expected<void>"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = kPhrases.find(status);
  return it == kPhrases.end() ? "<unknown status code>" : std::string(it->second);
}

// The backticks are part of the text: 404 gives "Download request failed with status: 404 Not
// Found" between them.
std::string download_status_text(long status) {
  return "`Download request failed with status: " + std::to_string(status) + " " + reason_phrase(status) + "`";
}

}  // namespace tarvo::updates
