#include "src/pictures/reads.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "src/updates/http_headers.h"
#include "src/updates/progress.h"
#include "src/updates/url.h"

namespace tarvo::pictures {

// A body of unknown length holds the budget in steps of this much as it grows.
constexpr std::uint64_t kReserveStep = 256 * 1024;

struct PictureReads::Transfer {
  std::string url;
  Done done;
  const Limits* limits = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HeldBytes body;
  std::optional<std::uint64_t> announced;  // the last answer's Content-Length
  std::optional<PictureFailure> stopped;   // why a callback ended the transfer
  char error[CURL_ERROR_SIZE] = {0};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

namespace {

using Transfer = PictureReads::Transfer;

long status_of(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// A redirect's target put to the same check as the first address, while the redirect is still being read:
// refused, the read ends here and the target never hears from us.
std::optional<std::string> refused_redirect(CURL* easy, std::string_view location) {
  const long status = status_of(easy);
  if (location.empty() || status < 300 || status > 399) return std::nullopt;
  char* base = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &base) != CURLE_OK || base == nullptr)
    return "a redirect came from an address the client cannot name";
  auto target = updates::resolve_redirect(base, location);
  if (!target) return "a redirect named an address that cannot be read: " + target.error();
  if (auto checked = check_picture_url(*target); !checked)
    return "a redirect of the picture address was refused: " + checked.error();
  return std::nullopt;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each answer of a redirect chain starts anew; only the last one counts.
  if (line.starts_with("HTTP/")) t->announced.reset();
  if (auto location = updates::header_value(line, "location")) {
    if (auto refusal = refused_redirect(t->easy, *location)) {
      t->stopped = PictureFailure{false, std::move(*refusal)};
      return 0;
    }
  }
  if (auto length = updates::header_value(line, "content-length")) {
    t->announced = updates::parse_content_length(*length);
    const long status = status_of(t->easy);
    if (t->announced && *t->announced > kMaxPictureBytes && status >= 200 && status <= 299) {
      t->stopped = PictureFailure{false, too_large_text()};
      return 0;
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const long status = status_of(t->easy);
  if (status < 200 || status > 299) return length;  // nothing of an error page is kept
  const std::uint64_t total = t->body.bytes().size() + length;
  if (total > kMaxPictureBytes) {
    t->stopped = PictureFailure{false, too_large_text()};
    return CURL_WRITEFUNC_ERROR;
  }
  // An announced length is held whole at once; a body of unknown length in steps as it grows.
  if (total > t->body.reserved()) {
    const std::uint64_t wanted = std::min<std::uint64_t>(
        kMaxPictureBytes, std::max({total, t->announced.value_or(0), t->body.reserved() + kReserveStep}));
    if (!t->body.reserve(wanted) && !t->body.reserve(total)) {
      t->stopped = PictureFailure{true, kTooBusyText};
      return CURL_WRITEFUNC_ERROR;
    }
  }
  t->body.bytes().append(data, length);
  return length;
}

void configure(Transfer& t) {
  CURL* e = t.easy;
  t.headers = curl_slist_append(nullptr, "Accept: image/*");
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Tarvo");
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, t.limits->connect_seconds);
  // The whole read, redirects included: a body that trickles ends here however it trickles.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, t.limits->total_seconds);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
}

PictureOutcome<HeldBytes> outcome_of(Transfer& t, CURLcode code) {
  if (t.stopped) return std::unexpected(std::move(*t.stopped));
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return passing("the picture did not arrive within " + std::to_string(t.limits->total_seconds) + " seconds");
    case CURLE_TOO_MANY_REDIRECTS:
      return refused("the picture address redirected too many times");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return refused(t.error[0] ? std::string(t.error) : curl_easy_strerror(code));
    default:
      // No answer, a connection that failed or broke: the server may answer later.
      return passing(t.error[0] ? std::string(t.error) : curl_easy_strerror(code));
  }
  if (auto failed = status_failure(status_of(t.easy))) return std::unexpected(std::move(*failed));
  return std::move(t.body);
}

}  // namespace

PictureReads::PictureReads(Limits limits)
    : limits_(limits), budget_(std::make_shared<BytesInFlight>(limits.bytes_in_flight)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

PictureReads::~PictureReads() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

bool PictureReads::read(std::string url, Done done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->url = std::move(url);
  transfer->done = std::move(done);
  transfer->limits = &limits_;
  transfer->body = HeldBytes(budget_);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || open_ >= limits_.open_at_once) return false;
    ++open_;
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return true;
}

void PictureReads::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  std::vector<std::unique_ptr<Transfer>> open;
  const auto finish = [&](Transfer* t, PictureOutcome<HeldBytes> outcome) {
    if (t->easy) curl_multi_remove_handle(multi, t->easy);
    auto done = std::move(t->done);
    std::erase_if(open, [t](const auto& o) { return o.get() == t; });
    {
      std::lock_guard<std::mutex> hold(mutex_);
      --open_;
    }
    done(std::move(outcome));
  };
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    for (auto& t : arrived) {
      // An address refused is never asked; so is one the client cannot be made for.
      if (auto checked = check_picture_url(t->url); !checked) {
        Transfer* raw = t.get();
        open.push_back(std::move(t));
        finish(raw, refused(checked.error()));
        continue;
      }
      t->easy = curl_easy_init();
      if (!t->easy) {
        Transfer* raw = t.get();
        open.push_back(std::move(t));
        finish(raw, passing("the HTTP client could not be created"));
        continue;
      }
      configure(*t);
      curl_multi_add_handle(multi, t->easy);
      open.push_back(std::move(t));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const CURLcode code = message->data.result;
      finish(t, outcome_of(*t, code));
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Closing: whatever is still open or waiting ends, and its caller hears so.
  std::deque<std::unique_ptr<Transfer>> waiting;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    waiting.swap(incoming_);
  }
  for (auto& t : waiting) {
    auto done = std::move(t->done);
    done(passing("the program is closing"));
  }
  while (!open.empty()) finish(open.back().get(), passing("the program is closing"));
}

}  // namespace tarvo::pictures
