/*
 * Covers how a command's answer leaves the platform layer and how its arguments come in. A
 * Resolver passes the first answer to its sink, either as a value or as JSON text, and drops later
 * ones; require_arg yields the argument or the error text for the caller. The last tests check
 * what a thrown exception does to a PoisonableMutex and to a TaskRuntime.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_call.h"
#include "platform/poisonable_mutex.h"
#include "platform/resolver.h"
#include "platform/task_runtime.h"

using tarvo::Json;
using namespace tarvo::platform;

// Eight threads race to answer, four resolving and four rejecting. Which one wins depends on
// scheduling, so only the number of answers is checked. The original resolver never answers
// itself, so answered() being true shows that copies share one state.
TEST(Resolver, FirstAnswerWinsAcrossCopiesAndThreads) {
  std::vector<std::pair<bool, Json>> answers;
  std::mutex m;
  Resolver resolver([&](bool ok, Json value) {
    std::lock_guard<std::mutex> hold(m);
    answers.emplace_back(ok, std::move(value));
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The copy is const inside this lambda, so resolve and reject must stay callable on a const
    // Resolver.
    threads.emplace_back([copy = resolver, i] {
      if (i % 2)
        copy.resolve(i);
      else
        copy.reject("no");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(resolver.answered());
}

TEST(Resolver, RejectSendsPlainString) {
  Json got;
  bool ok = true;
  Resolver resolver([&](bool o, Json v) {
    ok = o;
    got = std::move(v);
  });
  resolver.reject("launch failed: x");
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, Json("launch failed: x"));
}

TEST(Resolver, TextSinkReceivesTheAnswerAsJsonTextWithRecordsInTheirOwnOrder) {
  // "version" is put in before "currentVersion" on purpose: an object sorted by key would write
  // them the other way round, and the text comparison would fail.
  tarvo::OrderedJson record;
  record["version"] = "0.2.9";
  record["currentVersion"] = "0.2.8";
  record["notes"] = nullptr;
  struct Case {
    const char* what;
    std::function<void(const Resolver&)> answer;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ordered record", [&](const Resolver& r) { r.resolve(record); }, true,
       R"({"version":"0.2.9","currentVersion":"0.2.8","notes":null})"},
      {"ordered list of records", [&](const Resolver& r) { r.resolve(tarvo::OrderedJson::array({record})); }, true,
       R"([{"version":"0.2.9","currentVersion":"0.2.8","notes":null}])"},
      {"plain value", [](const Resolver& r) { r.resolve(true); }, true, "true"},
      {"null", [](const Resolver& r) { r.resolve(nullptr); }, true, "null"},
      {"failure text", [](const Resolver& r) { r.reject("launch failed: \"x\""); }, false, R"("launch failed: \"x\"")"},
      {"bytes that are not UTF-8",
       [](const Resolver& r) {
         // The byte FF never occurs in valid UTF-8, so the text carries U+FFFD (EF BF BD) in its
         // place and the answer still goes out. The literal is split because "\xFFb" would be read
         // as one longer hex escape.
         r.resolve(
             Json(std::string("a\xFF"
                              "b")));
       },
       true,
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<bool, std::string>> got;
    // A resolver takes one answer in its life, so each case needs a new one.
    const Resolver resolver = Resolver::with_text_sink([&](bool ok, std::string text) { got.emplace_back(ok, text); });
    c.answer(resolver);
    resolver.resolve(1);  // a second answer is dropped
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].first, c.ok) << c.what;
    EXPECT_EQ(got[0].second, c.text) << c.what;
  }
}

// With a value sink the key order does not matter: the record is compared as an object, and the
// expected one lists its keys the other way round.
TEST(Resolver, ValueSinkReceivesAnOrderedRecordAsTheSameValue) {
  Json got;
  Resolver resolver([&](bool, Json v) { got = std::move(v); });
  tarvo::OrderedJson record;
  record["path"] = "/p";
  record["id"] = "i";
  resolver.resolve(record);
  EXPECT_EQ(got, (Json{{"id", "i"}, {"path", "/p"}}));
}

// The same missing key gives a different text when the call carried bytes, since a bytes payload
// has no keys to look in. Expected texts are matched as prefixes.
TEST(ArgExtraction, TextsOfTheBridge) {
  struct Case {
    Json args;
    bool bytes;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {Json::object(), false,
       "invalid args `path` for command `launch_app`: command launch_app missing required key path"},
      {Json{{"path", 5}}, false, "invalid args `path` for command `launch_app`: "},
      {Json::object(), true,
       "invalid args `path` for command `launch_app`: command launch_app expected a value for key path but the "
       "IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    CommandCall call;
    call.name = "launch_app";
    call.command = "launch_app";
    call.args = c.args;
    if (c.bytes) call.bytes = std::vector<std::uint8_t>{1, 2};
    const auto read = require_arg<std::string>(call, "path");
    ASSERT_FALSE(read);
    const std::string& error = read.error();
    EXPECT_EQ(error.rfind(c.expected_prefix, 0), 0u) << error;
    // Only the wrong-type case gets here. Its expected text ends at the colon, so the length check
    // makes sure that a description follows.
    if (!c.bytes && !c.args.empty()) {
      EXPECT_GT(error.size(), c.expected_prefix.size());
    }
  }
  CommandCall good;
  good.args = Json{{"path", "/bin/true"}};
  EXPECT_EQ(require_arg<std::string>(good, "path"), "/bin/true");
}

// A value of the wrong type is described as the JSON reader sees it, without the library's tag.
TEST(ArgExtraction, ATypeMismatchReadsAsThePlainDescription) {
  const auto call_with = [](const Json& args) {
    CommandCall call;
    call.name = call.command = "launch_app";
    call.args = args;
    return call;
  };
  // Turns a read that wrongly succeeds into the word "accepted", so the comparison fails with a
  // readable text instead of asking for an error that is not there.
  const auto refusal = [](const auto& read) { return read ? std::string("accepted") : read.error(); };
  const auto as_text = [&](const Json& args) { return refusal(require_arg<std::string>(call_with(args), "path")); };
  const auto as_code = [&](const Json& args) { return refusal(require_arg<long long>(call_with(args), "path")); };
  const auto as_list = [&](const Json& args) {
    return refusal(require_arg<std::vector<std::string>>(call_with(args), "path"));
  };
  const std::string lead = "invalid args `path` for command `launch_app`: ";
  EXPECT_EQ(as_text(Json{{"path", 5}}), lead + "type must be string, but is number");
  // A key that is present but null counts as a wrong type, not as a missing key.
  EXPECT_EQ(as_text(Json{{"path", nullptr}}), lead + "type must be string, but is null");
  EXPECT_EQ(as_text(Json{{"path", Json::array({"a"})}}), lead + "type must be string, but is array");
  EXPECT_EQ(as_code(Json{{"path", "1"}}), lead + "type must be number, but is string");
  EXPECT_EQ(as_list(Json{{"path", "a/b"}}), lead + "type must be array, but is string");
  // The list itself is fine here; the message is about its element, the number 1 where a string is
  // wanted.
  EXPECT_EQ(as_list(Json{{"path", Json::array({1})}}), lead + "type must be string, but is number");
}

// A guard released normally leaves the mutex usable; one destroyed while an exception unwinds
// poisons it for good. From then on lock() hands back an empty result, which callers must check
// before they dereference it.
TEST(PoisonableMutex, ExceptionWhileHeldPoisonsEveryLaterLock) {
  PoisonableMutex<int> lock(1);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(lock.poisoned());
  try {
    // The guard needs a name: a temporary would be released before the throw, and the mutex would
    // not be poisoned.
    auto guard = lock.lock();
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.poisoned());
  EXPECT_FALSE(lock.lock().has_value());
  EXPECT_EQ(kPoisonedLockText, "poisoned lock: another task failed inside");
}

// The wait sits inside the block, so the result does not depend on whether the runtime's
// destructor finishes queued tasks. If the throwing task stopped the others, this test would hang
// rather than fail. `done` is declared first so that it outlives the runtime whose tasks refer to
// it.
TEST(TaskRuntime, ThrowingTaskDoesNotStopOthers) {
  std::atomic<int> done{0};
  {
    TaskRuntime runtime(2);
    runtime.spawn([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) runtime.spawn([&] { ++done; });
    while (done.load() < 10) std::this_thread::yield();
  }
  EXPECT_EQ(done.load(), 10);
}
