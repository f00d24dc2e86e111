#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "facility_test_support.h"
#include "picture_server.h"
#include "src/dispatcher.h"
#include "src/pictures/copy_command.h"
#include "support/picture_writers.h"

namespace {

using tarvo::Json;
using tarvo::host::dispatch_command;
using tarvo::pictures::DecoderSettings;
using tarvo::pictures::PictureCopies;
using tarvo::testing::AnswerRecorder;
using tarvo::testing::FakeAppHandle;
using tarvo::testing::PictureReplies;
using tarvo::testing::PictureServer;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

std::string reply(const std::string& status, const std::string& body) {
  // One request a connection, as the test server answers.
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

class PictureCopyTest : public ::testing::Test {
 protected:
  // The copies, with their decoder run as `settings` say; once a test.
  void start(DecoderSettings settings = DecoderSettings{.program = TARVO_PICTURE_DECODER}) {
    ASSERT_TRUE(app.state().manage(std::make_shared<PictureCopies>(std::move(settings))));
  }

  // Asks for a copy and waits for the answer.
  AnswerRecorder::Answer copy(const std::string& url, int width = 96, int height = 96) {
    AnswerRecorder probe;
    EXPECT_TRUE(
        dispatch_command(probe.call("picture_copy", Json{{"url", url}, {"width", width}, {"height", height}}), app));
    const auto answer = probe.wait(std::chrono::seconds(60));
    EXPECT_TRUE(answer.has_value()) << url.substr(0, 60) << " never answered";
    EXPECT_EQ(probe.count(), 1);
    return answer.value_or(AnswerRecorder::Answer{});
  }

  FakeAppHandle app;
};

TEST_F(PictureCopyTest, ArgumentsThatAreNotAnAddressAndABoxOfWholePixelsAreThePagesFault) {
  start();
  const std::string prefix = "invalid args `";
  const std::vector<Json> bad = {
      Json{{"width", 96}, {"height", 96}},
      Json{{"url", 5}, {"width", 96}, {"height", 96}},
      Json{{"url", "https://a.test/a.png"}, {"height", 96}},
      Json{{"url", "https://a.test/a.png"}, {"width", 0}, {"height", 96}},
      Json{{"url", "https://a.test/a.png"}, {"width", 96}, {"height", 4097}},
      Json{{"url", "https://a.test/a.png"}, {"width", 96.5}, {"height", 96}},
      Json{{"url", "https://a.test/a.png"}, {"width", "96"}, {"height", 96}},
      Json{{"url", "https://a.test/a.png"}, {"width", -1}, {"height", 96}},
  };
  for (const auto& args : bad) {
    AnswerRecorder probe;
    ASSERT_TRUE(dispatch_command(probe.call("picture_copy", args), app));
    const auto answer = probe.now();
    ASSERT_TRUE(answer.has_value()) << args.dump() << " should be refused inside the call";
    EXPECT_FALSE(answer->ok) << args.dump();
    EXPECT_TRUE(answer->value.get<std::string>().starts_with(prefix)) << answer->value.dump();
  }
}

TEST_F(PictureCopyTest, AnswersTheCopyARefusalOrAPassingFailureAsThePageTellsThemApart) {
  start();
  const std::string wide = tarvo::testing::halves(600, 300, ".png");
  PictureServer server({
      {"/wide.png", reply("200 OK", wide)},
      {"/text.png", reply("200 OK", "not a picture at all")},
      {"/gone.png", reply("404 Not Found", "")},
      {"/busy.png", reply("503 Service Unavailable", "")},
      {"/later.png",
       "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 3600\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  });

  for (const std::string url : {server.url("/wide.png"), "data:image/png;base64," + base64(wide)}) {
    const auto answer = copy(url);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["type"], "image/webp");
    EXPECT_EQ(answer.value["width"], 96);
    EXPECT_EQ(answer.value["height"], 96);
    EXPECT_EQ(answer.value["frames"], 1);
    const auto looked = tarvo::testing::look_at(unbase64(answer.value["bytes"].get<std::string>()));
    EXPECT_EQ((std::pair{looked.width, looked.height}), (std::pair{96, 96}));
  }

  struct Case {
    std::string url;
    std::string refused;  // empty: a passing failure
  };
  const std::vector<Case> cases = {
      {server.url("/text.png"), "not a PNG, JPEG, GIF or WebP picture"},
      {server.url("/gone.png"), "the picture address answered 404"},
      {"data:image/svg+xml,<svg/>", "a picture in a data URL must be Base64"},
      {"file:///etc/passwd", "a picture is read only from an http or https address"},
      {"http:///x", "the picture address names no host"},
      {"http://pictures.example/" + std::string(1024 * 1024, 'a'), "a picture address is longer than 8192 bytes"},
      {server.url("/busy.png"), ""},
  };
  for (const auto& c : cases) {
    const auto answer = copy(c.url);
    if (c.refused.empty()) {
      EXPECT_TRUE(answer.ok) << c.url << ": " << answer.value.dump();
      EXPECT_EQ(answer.value, (Json{{"passing", "the picture address answered 503"}}));
    } else {
      EXPECT_TRUE(answer.ok) << c.url.substr(0, 60) << ": " << answer.value.dump();
      EXPECT_EQ(answer.value, (Json{{"refused", c.refused}})) << c.url.substr(0, 60);
    }
  }
  // A server that asks for patience is heard: the page is told when to come back.
  EXPECT_EQ(copy(server.url("/later.png")).value,
            (Json{{"passing", "the picture address answered 429"}, {"retryAfter", 3600}}));
}

TEST_F(PictureCopyTest, PicturesThatHangOrPassTheDecodersLimitHoldUpNoOtherCommandOrPicture) {
  DecoderSettings settings{.program = TARVO_PICTURE_DECODER};
  settings.memory_bytes = 64ULL << 20;
  start(settings);
  const std::string small = tarvo::testing::halves(64, 32, ".png");
  PictureServer stalling(PictureReplies{{"/stalled.png", ""}});
  PictureServer server({
      {"/interlaced.png", reply("200 OK", tarvo::testing::interlaced_png(4096, 4096))},
      {"/small.png", reply("200 OK", small)},
  });
  std::vector<AnswerRecorder> stalled(40);
  for (auto& read : stalled)
    ASSERT_TRUE(dispatch_command(
        read.call("picture_copy", Json{{"url", stalling.url("/stalled.png")}, {"width", 28}, {"height", 28}}), app));

  // While forty reads hang: another command answers inside its call, a picture past the decoder's memory is
  // refused, and the next picture is copied by a working decoder.
  AnswerRecorder other;
  ASSERT_TRUE(dispatch_command(other.call("updater_configured"), app));
  EXPECT_TRUE(other.now().has_value());
  const auto over = copy(server.url("/interlaced.png"));
  ASSERT_TRUE(over.ok) << over.value.dump();
  EXPECT_TRUE(over.value.contains("refused")) << over.value.dump();
  const auto next = copy(server.url("/small.png"), 28, 28);
  ASSERT_TRUE(next.ok) << next.value.dump();
  EXPECT_EQ(next.value["width"], 28);
  for (const auto& read : stalled) EXPECT_FALSE(read.answered()) << "a stalled read ended early";

  // The server gone, each hanging read ends with a failure of its own, which the page tries again later.
  stalling.stop();
  for (auto& read : stalled) {
    const auto answer = read.wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->value.contains("passing")) << answer->value.dump();
  }
}

TEST(PictureDecodes, AProgramThatClosesEndsItsDecodersRatherThanWaitingForThem) {
  // The test build's decoder spins on this picture: it would answer after many minutes.
  DecoderSettings settings{.program = TARVO_PICTURE_DECODER_SEAL_TEST};
  settings.wall = std::chrono::minutes(10);
  settings.cpu_seconds = 600;
  auto decodes = std::make_unique<tarvo::pictures::PictureDecodes>(settings, 1);
  std::vector<AnswerRecorder> answers(3);
  for (auto& answer : answers) {
    const auto resolver = answer.resolver();
    const bool queued = decodes->decode(
        "a",
        [] {
          tarvo::pictures::HeldBytes held;
          held.bytes() = "spin until stopped";
          return tarvo::pictures::PictureOutcome<tarvo::pictures::HeldBytes>(std::move(held));
        },
        {96, 96},
        [resolver](tarvo::pictures::PictureOutcome<tarvo::pictures::Copy> copy) {
          resolver.reject(copy ? "a copy" : copy.error().text);
        });
    ASSERT_TRUE(queued);
  }
  // Closed on a thread of its own: one that waited for the sleeper would not be done for minutes.
  auto closed = std::async(std::launch::async, [&] { decodes.reset(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  for (std::size_t i = 1; i < answers.size(); ++i)
    EXPECT_EQ(answers[i].value(), Json("the program is closing")) << "the waiting picture " << i;
  EXPECT_TRUE(answers[0].answered());
}

TEST(PictureCopies, DataUrlsCountInTheBudgetBeforeTheyWaitAndWhatWaitsIsBoundedAndAnsweredOnClose) {
  // The test build's decoder spins on these pictures for minutes: every data URL asked stays in the host until
  // it closes.
  DecoderSettings settings{.program = TARVO_PICTURE_DECODER_SEAL_TEST};
  settings.wall = std::chrono::minutes(10);
  settings.cpu_seconds = 600;
  tarvo::pictures::PictureReads::Limits limits;
  limits.bytes_in_flight = 512 * 1024;  // half of it may wait for room besides
  auto copies = std::make_unique<PictureCopies>(settings, limits, 1);
  const std::string url = "data:image/png;base64," +
                          base64("spin until stopped" + std::string(150 * 1024 - 18, 'p'));  // some 200 KiB of text
  std::vector<AnswerRecorder> answers(5);
  for (auto& answer : answers) copies->copy({url, {96, 96}}, answer.resolver());

  // Two are held for decoding, the third waits for room, and no more may wait: those are told to come back.
  const auto& budget = copies->budget();
  EXPECT_LE(budget.held(), limits.bytes_in_flight);
  EXPECT_GE(budget.held(), 2 * 150 * 1024u);
  EXPECT_EQ(budget.waiting(), url.size());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(answers[i].answered()) << i;
  for (std::size_t i = 3; i < 5; ++i)
    EXPECT_EQ(answers[i].value(), (Json{{"passing", tarvo::pictures::kTooBusyText}})) << i;

  // Closing answers every one still held, the one waiting for room too.
  auto closed = std::async(std::launch::async, [&] { copies.reset(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(answers[i].answered()) << i;
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(answers[i].value(), (Json{{"passing", "the program is closing"}})) << i;
}

TEST(PictureDecodes, ServersTakeTurnsAtTheDecoderEachInTheOrderAsked) {
  DecoderSettings settings{.program = "/bin/false"};
  auto decodes = std::make_unique<tarvo::pictures::PictureDecodes>(settings, 1);
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> queued;
  auto all_queued = queued.get_future().share();
  std::vector<AnswerRecorder> answers;
  const auto ask = [&](const std::string& server, const std::string& name) {
    const auto resolver = answers.emplace_back().resolver();
    const bool taken = decodes->decode(
        server,
        [&, name, all_queued]() -> tarvo::pictures::PictureOutcome<tarvo::pictures::HeldBytes> {
          {
            std::lock_guard hold(mutex);
            order.push_back(name);
          }
          all_queued.wait();  // the first holds the decoder until every other is queued
          return tarvo::pictures::refused("not decoded here");
        },
        {96, 96}, [resolver](tarvo::pictures::PictureOutcome<tarvo::pictures::Copy>) { resolver.resolve(Json()); });
    ASSERT_TRUE(taken);
  };
  answers.reserve(8);
  ask("http://busy.example:80", "busy 1");
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::lock_guard hold(mutex);
    if (!order.empty()) break;
  }
  for (const char* name : {"busy 2", "busy 3", "busy 4", "busy 5"}) ask("http://busy.example:80", name);
  ask("http://other.example:80", "other 1");
  ask("data:", "data 1");
  ask("http://other.example:80", "other 2");
  queued.set_value();
  for (auto& answer : answers) EXPECT_TRUE(answer.wait(std::chrono::seconds(60)).has_value());
  std::lock_guard hold(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"busy 1", "other 1", "data 1", "busy 2", "other 2", "busy 3", "busy 4",
                                             "busy 5"}));
}

}  // namespace
