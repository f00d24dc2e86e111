#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture_server.h"
#include "src/pictures/reads.h"

namespace {

using tarvo::pictures::HeldBytes;
using tarvo::pictures::kMaxPictureBytes;
using tarvo::pictures::PictureOutcome;
using tarvo::pictures::PictureReads;
using tarvo::testing::PictureReplies;
using tarvo::testing::PictureReply;
using tarvo::testing::PictureServer;

// One read whose outcome the test can wait for; the body stays held in the budget while the test keeps it.
class Read {
 public:
  Read(PictureReads& reads, const std::string& url) {
    auto promise = std::make_shared<std::promise<PictureOutcome<HeldBytes>>>();
    outcome_ = promise->get_future();
    admitted_ = reads.read(url, [promise](PictureOutcome<HeldBytes> read) { promise->set_value(std::move(read)); });
  }
  [[nodiscard]] bool admitted() const { return admitted_; }
  [[nodiscard]] bool ended() const { return outcome_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits, with a generous ceiling, for the outcome.
  PictureOutcome<HeldBytes>& outcome() {
    if (!taken_) {
      if (outcome_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the read never ended";
        taken_ = tarvo::pictures::passing("<never ended>");
      } else {
        taken_ = outcome_.get();
      }
    }
    return *taken_;
  }
  // "bytes", "passing: <text>" or "refused: <text>".
  std::string verdict() {
    auto& read = outcome();
    if (read) return read->bytes();
    return (read.error().passing ? "passing: " : "refused: ") + read.error().text;
  }

 private:
  std::future<PictureOutcome<HeldBytes>> outcome_;
  std::optional<PictureOutcome<HeldBytes>> taken_;
  bool admitted_ = false;
};

// Waits, with a generous ceiling, until the state holds.
bool eventually(const std::function<bool()>& holds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The test server answers one request a connection and then closes it: each reply says so, or the client
// could send its next request on a connection the server is closing and see it reset.
std::string answer(const std::string& status, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A reply whose body ends with the connection, so only the bytes themselves tell its length.
std::string closing_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + body;
}

std::string redirect_to(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

const std::string kPicture = "\x89PNG\r\n\x1a\n-picture";

TEST(PictureReads, AnswersTheBodyUnderTheCapAndTellsPassingFailuresFromRefusals) {
  PictureServer server({
      {"/small.png", closing_reply(kPicture)},
      {"/whole-cap.png", closing_reply(std::string(kMaxPictureBytes, 'x'))},
      {"/endless.png", closing_reply(std::string(kMaxPictureBytes + 1, 'x'))},
      {"/announced.png", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxPictureBytes + 1) + "\r\n\r\n"},
      {"/moved.png", redirect_to("/small.png")},
      {"/busy.png", answer("503 Service Unavailable", "later")},
      {"/patience.png", answer("429 Too Many Requests", "")},
      {"/slow-request.png", answer("408 Request Timeout", "")},
      {"/gone.png", answer("410 Gone", "gone")},
      {"/forbidden.png", answer("403 Forbidden", "no")},
  });
  PictureServer closed({});
  const std::string nobody_there = closed.url("/a.png");
  closed.stop();

  PictureReads reads;
  const std::string too_large = "refused: the picture is larger than the limit of 8388608 bytes";
  struct Case {
    std::string url;
    std::string verdict;  // the whole verdict, or its start when it ends in ": "
  };
  const std::vector<Case> cases = {
      {server.url("/small.png"), kPicture},
      {server.url("/moved.png"), kPicture},
      {server.url("/whole-cap.png"), std::string(kMaxPictureBytes, 'x')},
      {server.url("/endless.png"), too_large},
      {server.url("/announced.png"), too_large},
      {server.url("/busy.png"), "passing: the picture address answered 503"},
      {server.url("/patience.png"), "passing: the picture address answered 429"},
      {server.url("/slow-request.png"), "passing: the picture address answered 408"},
      {server.url("/missing.png"), "refused: the picture address answered 404"},
      {server.url("/gone.png"), "refused: the picture address answered 410"},
      {server.url("/forbidden.png"), "refused: the picture address answered 403"},
      {nobody_there, "passing: "},
      {"file:///etc/passwd", "refused: a picture is read only from an http or https address"},
  };
  for (const auto& c : cases) {
    Read read(reads, c.url);
    ASSERT_TRUE(read.admitted()) << c.url;
    const std::string verdict = read.verdict();
    if (c.verdict.ends_with(": "))
      EXPECT_TRUE(verdict.starts_with(c.verdict) && verdict.size() > c.verdict.size()) << c.url << ": " << verdict;
    else
      EXPECT_TRUE(verdict == c.verdict) << c.url << ": " << verdict.substr(0, 120);
  }
  // Nothing of the user's goes with the request: no cookies, no credentials.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.find("Cookie:"), std::string::npos) << request;
    EXPECT_EQ(request.find("Authorization:"), std::string::npos) << request;
  }
  EXPECT_EQ(reads.budget()->held(), 0u) << "every read gave its bytes back";
}

TEST(PictureReads, EveryRedirectIsCheckedAsTheFirstAddressIsAndCredentialsAreNeverSent) {
  PictureServer target({{"/small.png", closing_reply(kPicture)}});
  const std::string elsewhere = target.authority() + "/small.png";
  PictureServer server({
      {"/to-credentials.png", redirect_to("http://user:secret@" + elsewhere)},
      {"/to-credentials-here.png", redirect_to("http://user:secret@{self}/to-elsewhere.png")},
      {"/to-a-user.png", redirect_to("http://user@" + elsewhere)},
      {"/to-credentials-without-scheme.png", redirect_to("//user:secret@" + elsewhere)},
      {"/to-https-credentials.png", redirect_to("https://user:secret@" + elsewhere)},
      {"/then-credentials.png", redirect_to("/to-credentials.png")},
      {"/to-a-file.png", redirect_to("file:///etc/passwd")},
      {"/to-a-mail.png", redirect_to("mailto:someone@example.test")},
      {"/loop.png", redirect_to("/loop.png")},
      {"/to-elsewhere.png", redirect_to("http://" + elsewhere)},
  });
  const std::string refused = "refused: a redirect of the picture address was refused: ";
  const std::string credentials = refused + "a picture address must not carry a user name or password";
  const std::string scheme = refused + "a picture is read only from an http or https address";
  // What the client cannot even resolve is refused too, in libcurl's words after ours.
  const std::string unreadable = "refused: a redirect named an address that cannot be read: ";
  struct Case {
    std::string path;
    std::string verdict;  // the whole verdict, or its start when it ends in ": "
  };
  const std::vector<Case> cases = {
      {"/to-credentials.png", credentials},
      {"/to-credentials-here.png", credentials},
      {"/to-a-user.png", credentials},
      {"/to-credentials-without-scheme.png", credentials},
      {"/to-https-credentials.png", credentials},
      {"/then-credentials.png", credentials},
      {"/to-a-file.png", scheme},
      {"/to-a-mail.png", unreadable},
      {"/to-elsewhere.png", kPicture},
      // Redirects stay bounded: ten are followed, the eleventh answer ends the read.
      {"/loop.png", "refused: the picture address redirected too many times"},
  };
  PictureReads reads;
  for (const auto& c : cases) {
    Read read(reads, server.url(c.path));
    const std::string verdict = read.verdict();
    if (c.verdict.ends_with(": "))
      EXPECT_TRUE(verdict.starts_with(c.verdict) && verdict.size() > c.verdict.size()) << c.path << ": " << verdict;
    else
      EXPECT_EQ(verdict, c.verdict) << c.path;
  }
  // Only the clean redirect reached the other server, and nobody was sent credentials.
  EXPECT_EQ(target.requests().size(), 1u);
  auto requests = server.requests();
  for (const auto& request : target.requests()) requests.push_back(request);
  for (const auto& request : requests) EXPECT_EQ(request.find("Authorization:"), std::string::npos) << request;
  std::size_t loops = 0;
  for (const auto& request : server.requests()) loops += request.starts_with("GET /loop.png ") ? 1 : 0;
  EXPECT_EQ(loops, 11u);

  // An address refused is never asked.
  const std::string url = server.url("/a.png");
  const std::size_t asked = server.requests().size();
  Read with_credentials(reads, "http://user:pw@" + url.substr(std::string("http://").size()));
  EXPECT_EQ(with_credentials.verdict(), "refused: a picture address must not carry a user name or password");
  EXPECT_EQ(server.requests().size(), asked);
}

TEST(PictureReads, CarryTheServersRetryAfterWithAPassingFailureOnly) {
  PictureServer server({
      {"/patience.png", answer("429 Too Many Requests", "")},
      {"/hour.png", answer("429 Too Many Requests", "", "Retry-After: 3600\r\n")},
      {"/past-date.png", answer("503 Service Unavailable", "", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n")},
      {"/nonsense.png", answer("503 Service Unavailable", "", "Retry-After: soon\r\n")},
      {"/gone.png", answer("410 Gone", "", "Retry-After: 60\r\n")},
      // Only the last answer of a redirect chain says when to come back.
      {"/moved.png",
       "HTTP/1.1 302 Found\r\nRetry-After: 60\r\nLocation: /patience.png\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"},
  });
  struct Case {
    std::string path;
    bool passing;
    std::optional<long> retry_after;
  };
  const std::vector<Case> cases = {
      {"/patience.png", true, std::nullopt}, {"/hour.png", true, 3600},          {"/past-date.png", true, 0},
      {"/nonsense.png", true, std::nullopt}, {"/gone.png", false, std::nullopt}, {"/moved.png", true, std::nullopt},
  };
  PictureReads reads;
  for (const auto& c : cases) {
    Read read(reads, server.url(c.path));
    ASSERT_FALSE(read.outcome().has_value()) << c.path;
    EXPECT_EQ(read.outcome().error().passing, c.passing) << c.path;
    EXPECT_EQ(read.outcome().error().retry_after_seconds, c.retry_after) << c.path;
  }
}

// The limits of a test: a read gives up after a second without progress.
PictureReads::Limits quick_limits() {
  PictureReads::Limits limits;
  limits.low_speed_bytes = 1024;
  limits.low_speed_seconds = 1;
  return limits;
}

TEST(PictureReads, AReadThatMovesArrivesHoweverLongItTakesAndOneThatStopsFailsAsPassing) {
  // Each read alone moves at some 8 KiB a second on a link of 16 KiB a second: far longer in all than it may
  // go without progress. The window without progress is a few seconds, so that a busy machine that leaves
  // the link's thread waiting for a moment does not pass for a stall.
  const std::string slow(64 * 1024, 's');
  PictureServer link({{"/slow.png", answer("200 OK", slow)}}, 16 * 1024);
  PictureServer server({
      {"/stalled-body.png", PictureReply(answer("200 OK", std::string(64 * 1024, 'x')), 20 * 1024)},
      {"/never-answers.png", ""},
  });
  PictureReads::Limits limits = quick_limits();
  limits.low_speed_seconds = 3;
  PictureReads reads(limits);
  const auto started = std::chrono::steady_clock::now();
  Read first(reads, link.url("/slow.png"));
  Read second(reads, link.url("/slow.png"));
  EXPECT_EQ(first.verdict(), slow);
  EXPECT_EQ(second.verdict(), slow);
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2 * limits.low_speed_seconds))
      << "the link was not slow";
  first.outcome() = tarvo::pictures::passing("let go");
  second.outcome() = tarvo::pictures::passing("let go");

  for (const char* path : {"/stalled-body.png", "/never-answers.png"}) {
    Read stalled(reads, server.url(path));
    EXPECT_TRUE(stalled.verdict().starts_with("passing: the picture stopped arriving: "))
        << path << ": " << stalled.verdict();
  }
  EXPECT_EQ(reads.budget()->held(), 0u) << "the stalled bodies gave their bytes back";
}

TEST(PictureReads, EachServerGetsAFewReadsAtOnceAndTheRestWaitInTheOrderAsked) {
  PictureServer busy(
      {{"/held.png", ""}, {"/seventh.png", closing_reply(kPicture)}, {"/eighth.png", closing_reply(kPicture)}});
  PictureServer other({{"/small.png", closing_reply(kPicture)}});
  PictureReads::Limits limits = quick_limits();
  // Long enough that the other server's read is done, on a busy machine too, before the held ones give up
  // and let the waiting ones go.
  limits.low_speed_seconds = 10;
  PictureReads reads(limits);
  std::vector<std::unique_ptr<Read>> held;
  for (int i = 0; i < 6; ++i) held.push_back(std::make_unique<Read>(reads, busy.url("/held.png")));
  Read seventh(reads, busy.url("/seventh.png"));
  Read eighth(reads, busy.url("/eighth.png"));
  ASSERT_TRUE(eventually([&] { return busy.asked("/held.png") == 6; }));

  // Another server's picture is read at once while the busy one's two wait.
  Read elsewhere(reads, other.url("/small.png"));
  EXPECT_EQ(elsewhere.verdict(), kPicture);
  EXPECT_EQ(busy.asked("/seventh.png") + busy.asked("/eighth.png"), 0u);
  EXPECT_FALSE(seventh.ended());

  // The held reads give up; the waiting ones are then read, once each, in the order asked.
  for (auto& read : held) EXPECT_TRUE(read->verdict().starts_with("passing: ")) << read->verdict();
  EXPECT_EQ(seventh.verdict(), kPicture);
  EXPECT_EQ(eighth.verdict(), kPicture);
  std::vector<std::string> order;
  for (const auto& request : busy.requests()) order.push_back(request.substr(0, request.find(" HTTP/")));
  EXPECT_EQ(std::vector<std::string>(order.begin() + 6, order.end()),
            (std::vector<std::string>{"GET /seventh.png", "GET /eighth.png"}));
}

TEST(PictureReads, TheBudgetCountsTheBytesThatArrivedNeverTheLengthAnnounced) {
  const std::string eight_mib = std::to_string(kMaxPictureBytes);
  const std::string announced_head = "HTTP/1.1 200 OK\r\nContent-Length: " + eight_mib + "\r\n\r\n";
  const std::string unannounced_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string name;
    PictureReply reply;
    std::uint64_t arrived;  // what each read holds once the server stalls
  };
  const std::vector<Case> cases = {
      {"announces 8 MiB and sends one byte",
       PictureReply(announced_head + std::string(kMaxPictureBytes, 'x'), announced_head.size() + 1), 1},
      {"announces 8 MiB and sends 100 KiB",
       PictureReply(announced_head + std::string(kMaxPictureBytes, 'x'), announced_head.size() + 100 * 1024),
       100 * 1024},
      {"announces nothing and sends 100 KiB",
       PictureReply(unannounced_head + std::string(kMaxPictureBytes, 'x'), unannounced_head.size() + 100 * 1024),
       100 * 1024},
  };
  for (const auto& c : cases) {
    PictureServer server({{"/stalls.png", c.reply}});
    PictureServer other({{"/small.png", closing_reply(std::string(300 * 1024, 'p'))}});
    PictureReads::Limits limits;
    // Reads other than the eldest leave half of it free, so 2 MiB are theirs.
    limits.bytes_in_flight = 4 * 1024 * 1024;
    limits.per_server = 8;
    PictureReads reads(limits);
    std::vector<std::unique_ptr<Read>> stalled;
    for (int i = 0; i < 8; ++i) stalled.push_back(std::make_unique<Read>(reads, server.url("/stalls.png")));
    ASSERT_TRUE(eventually([&] { return reads.budget()->held() == 8 * c.arrived; }))
        << c.name << ": held " << reads.budget()->held();
    // Eight announcements of the cap hold nothing of the budget for it: another picture is read at once.
    Read normal(reads, other.url("/small.png"));
    EXPECT_EQ(normal.verdict().size(), 300u * 1024) << c.name;
    EXPECT_EQ(reads.budget()->held(), 8 * c.arrived + 300 * 1024) << c.name;
    for (auto& read : stalled) EXPECT_FALSE(read->ended()) << c.name;
  }
}

TEST(PictureReads, AReadTheBudgetCannotHoldWaitsForRoomAndIsReadOnce) {
  const std::string picture(40 * 1024, 'p');
  PictureReads::Limits limits;
  limits.bytes_in_flight = 64 * 1024;
  PictureReads reads(limits);

  for (const char* path : {"/announced.png", "/unannounced.png"}) {
    PictureServer server({
        {"/announced.png", answer("200 OK", picture)},
        {"/unannounced.png", closing_reply(picture)},
    });
    Read kept(reads, server.url(path));
    ASSERT_TRUE(kept.outcome().has_value()) << path << ": " << kept.verdict();
    EXPECT_EQ(reads.budget()->held(), picture.size()) << path << ": the body is held while it is kept";

    // The budget cannot hold a second such body while the first is kept: it waits, its connection open.
    Read second(reads, server.url(path));
    ASSERT_TRUE(eventually([&] { return reads.budget()->held() > picture.size(); })) << path;
    EXPECT_LE(reads.budget()->held(), limits.bytes_in_flight) << path;
    EXPECT_FALSE(second.ended()) << path << ": " << second.verdict();

    kept.outcome() = tarvo::pictures::passing("let go");
    EXPECT_EQ(second.verdict(), picture) << path;
    EXPECT_EQ(server.asked(path), 2u) << path;
    second.outcome() = tarvo::pictures::passing("let go");
    EXPECT_EQ(reads.budget()->held(), 0u) << path;
  }
}

TEST(PictureReads, ReadsStillOpenOrWaitingWhenTheProgramClosesEndAsPassing) {
  PictureServer server(PictureReplies{{"/stalled.png", ""}});
  auto reads = std::make_unique<PictureReads>();
  std::vector<std::unique_ptr<Read>> asked;
  for (int i = 0; i < 8; ++i) asked.push_back(std::make_unique<Read>(*reads, server.url("/stalled.png")));
  ASSERT_TRUE(eventually([&] { return server.asked("/stalled.png") == 6; }));
  reads.reset();
  for (auto& read : asked) EXPECT_EQ(read->verdict(), "passing: the program is closing");
}

}  // namespace
