#include "src/pictures/reads.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "src/updates/http_headers.h"
#include "src/updates/progress.h"
#include "src/updates/url.h"

namespace tarvo::pictures {

// Wakes the reads' thread when the budget has room again, for as long as that thread is there to wake.
struct PictureReads::Waker {
  std::mutex mutex;
  CURLM* multi = nullptr;
  std::atomic<bool> room{false};

  void wake() {
    std::lock_guard<std::mutex> hold(mutex);
    if (multi == nullptr) return;
    room = true;
    curl_multi_wakeup(multi);
  }
};

struct PictureReads::Transfer {
  std::string url;
  std::string server;
  Done done;
  const Limits* limits = nullptr;
  // The read started first of those open: it alone may take the budget's last room, so that one read always
  // goes on while the others that hold bytes wait for room.
  const Transfer* const* eldest = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HeldBytes body;
  std::optional<long> retry_after;        // the last answer's Retry-After, in seconds from then
  std::optional<PictureFailure> stopped;  // why a callback ended the transfer
  bool paused = false;                    // waiting for room in the budget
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
  if (line.starts_with("HTTP/")) t->retry_after.reset();
  if (auto location = updates::header_value(line, "location")) {
    if (auto refusal = refused_redirect(t->easy, *location)) {
      t->stopped = PictureFailure{false, std::move(*refusal), std::nullopt};
      return 0;
    }
  }
  if (auto after = updates::header_value(line, "retry-after"))
    t->retry_after = retry_after_seconds(*after, std::time(nullptr));
  // An announced length only refuses early what could never be shown; the budget counts what arrives.
  if (auto length = updates::header_value(line, "content-length")) {
    const auto announced = updates::parse_content_length(*length);
    const long status = status_of(t->easy);
    if (announced && *announced > kMaxPictureBytes && status >= 200 && status <= 299) {
      t->stopped = PictureFailure{false, too_large_text(), std::nullopt};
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
    t->stopped = PictureFailure{false, too_large_text(), std::nullopt};
    return CURL_WRITEFUNC_ERROR;
  }
  // Reads other than the eldest leave a whole picture's room, so the eldest can always finish: reads that
  // hold bytes and wait for more never wait on each other alone.
  const std::uint64_t keep_free =
      *t->eldest == t ? 0 : std::min<std::uint64_t>(kMaxPictureBytes, t->limits->bytes_in_flight / 2);
  if (!t->body.reserve(total, keep_free)) {
    // The budget is spent: the read waits, and curl keeps these bytes for when it goes on. A paused read is
    // not judged by its speed.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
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
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, t.limits->low_speed_bytes);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, t.limits->low_speed_seconds);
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
  const std::string said = t.error[0] ? std::string(t.error) : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return passing("the picture stopped arriving: " + said);
    case CURLE_TOO_MANY_REDIRECTS:
      return refused("the picture address redirected too many times");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return refused(said);
    default:
      // No answer, a connection that failed or broke: the server may answer later.
      return passing(said);
  }
  if (auto failed = status_failure(status_of(t.easy))) {
    if (failed->passing) failed->retry_after_seconds = t.retry_after;
    return std::unexpected(std::move(*failed));
  }
  return std::move(t.body);
}

}  // namespace

PictureReads::PictureReads(Limits limits)
    : limits_(limits),
      budget_(std::make_shared<BytesInFlight>(limits.bytes_in_flight, limits.bytes_in_flight / 2)),
      waker_(std::make_shared<Waker>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  waker_->multi = static_cast<CURLM*>(multi_);
  budget_->on_given_back([waker = waker_] { waker->wake(); });
  thread_ = std::thread([this] { run(); });
}

PictureReads::~PictureReads() {
  budget_->on_given_back(nullptr);
  {
    std::lock_guard<std::mutex> hold(waker_->mutex);
    waker_->multi = nullptr;
  }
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
    if (stopping_ || admitted_ >= limits_.open_at_once + limits_.waiting) return false;
    ++admitted_;
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return true;
}

void PictureReads::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  std::deque<std::unique_ptr<Transfer>> waiting;  // in the order asked
  std::vector<std::unique_ptr<Transfer>> open;    // in the order started
  std::map<std::string, std::size_t> open_by_server;
  const Transfer* eldest = nullptr;
  bool turns_changed = false;  // a read arrived or ended: one waiting may start, a paused one may go on
  const auto answer = [&](std::unique_ptr<Transfer> t, PictureOutcome<HeldBytes> outcome) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      --admitted_;
    }
    auto done = std::move(t->done);
    t.reset();  // its connection goes before the answer does
    done(std::move(outcome));
  };
  const auto finish = [&](Transfer* t, PictureOutcome<HeldBytes> outcome) {
    curl_multi_remove_handle(multi, t->easy);
    const auto at = std::ranges::find_if(open, [t](const auto& o) { return o.get() == t; });
    auto owned = std::move(*at);
    open.erase(at);
    if (--open_by_server[owned->server] == 0) open_by_server.erase(owned->server);
    eldest = open.empty() ? nullptr : open.front().get();
    turns_changed = true;
    answer(std::move(owned), std::move(outcome));
  };
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    for (auto& t : arrived) {
      // An address refused is never asked, nor waits for its turn.
      auto server = check_picture_url(t->url);
      if (!server) {
        answer(std::move(t), refused(server.error()));
        continue;
      }
      t->server = std::move(*server);
      t->eldest = &eldest;
      waiting.push_back(std::move(t));
      turns_changed = true;
    }
    if (turns_changed) {
      turns_changed = false;
      // The first asked whose server has room goes first; the clock of a read starts here.
      for (auto it = waiting.begin(); it != waiting.end() && open.size() < limits_.open_at_once;) {
        if (open_by_server[(*it)->server] >= limits_.per_server) {
          ++it;
          continue;
        }
        auto t = std::move(*it);
        it = waiting.erase(it);
        t->easy = curl_easy_init();
        if (!t->easy) {
          answer(std::move(t), passing("the HTTP client could not be created"));
          continue;
        }
        ++open_by_server[t->server];
        configure(*t);
        curl_multi_add_handle(multi, t->easy);
        open.push_back(std::move(t));
      }
      std::erase_if(open_by_server, [](const auto& entry) { return entry.second == 0; });
      eldest = open.empty() ? nullptr : open.front().get();
      waker_->room = true;
    }
    if (waker_->room.exchange(false)) {
      // In the order started, so the eldest takes the room first.
      for (const auto& t : open) {
        if (!t->paused) continue;
        t->paused = false;
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
      }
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
    if (!turns_changed && !waker_->room) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Closing: whatever is still open or waiting ends, and its caller hears so.
  std::deque<std::unique_ptr<Transfer>> arrived;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    arrived.swap(incoming_);
  }
  for (auto& t : arrived) waiting.push_back(std::move(t));
  for (auto& t : waiting) answer(std::move(t), passing("the program is closing"));
  while (!open.empty()) finish(open.back().get(), passing("the program is closing"));
}

}  // namespace tarvo::pictures
