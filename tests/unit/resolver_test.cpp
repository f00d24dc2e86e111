#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/command_call.h"
#include "platform/poisonable_mutex.h"
#include "platform/resolver.h"
#include "platform/task_runtime.h"

using tarvo::Json;
using namespace tarvo::platform;

TEST(Resolver, FirstAnswerWinsAcrossCopiesAndThreads) {
  std::vector<std::pair<bool, Json>> answers;
  std::mutex m;
  Resolver resolver([&](bool ok, Json value) {
    std::lock_guard<std::mutex> hold(m);
    answers.emplace_back(ok, std::move(value));
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([copy = resolver, i] {
      if (i % 2) copy.resolve(i); else copy.reject("no");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(resolver.answered());
}

TEST(Resolver, RejectSendsPlainString) {
  Json got;
  bool ok = true;
  Resolver resolver([&](bool o, Json v) { ok = o; got = std::move(v); });
  resolver.reject("launch failed: x");
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, Json("launch failed: x"));
}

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
    call.args = c.args;
    if (c.bytes) call.bytes = std::vector<std::uint8_t>{1, 2};
    auto arg = get_arg<std::string>(call, "launch_app", "path");
    EXPECT_FALSE(arg);
    EXPECT_EQ(arg.error.rfind(c.expected_prefix, 0), 0u) << arg.error;
    if (!c.bytes && !c.args.empty()) {
      EXPECT_GT(arg.error.size(), c.expected_prefix.size());
    }
  }
  CommandCall good;
  good.args = Json{{"path", "/bin/true"}};
  EXPECT_EQ(*get_arg<std::string>(good, "launch_app", "path").value, "/bin/true");
}

TEST(PoisonableMutex, ExceptionWhileHeldPoisonsEveryLaterLock) {
  PoisonableMutex<int> lock(1);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(lock.poisoned());
  try {
    auto guard = lock.lock();
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.poisoned());
  EXPECT_FALSE(lock.lock().has_value());
  EXPECT_EQ(kPoisonedLockText, "poisoned lock: another task failed inside");
}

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
