/*
 * Sends commands by name through dispatch_command and checks whether they are taken, how they are
 * run and what they answer. Each test gets a fresh FakeAppHandle, whose shared state SetUp fills
 * before a command can run. A command answers into an AnswerRecorder, either inside the dispatch
 * call or from a task that the handle counts. The usual path is run(), which dispatches, waits for
 * the answer and then for the tasks, and checks that there was one answer. Tests that look at
 * refusal, task counts or a bytes payload call dispatch_command themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "facility_test_support.h"
#include "src/dispatcher.h"
#include "src/pictures/copy_command.h"
#include "src/updates/pending_update.h"

namespace {

using tarvo::Json;
using tarvo::host::dispatch_command;
using tarvo::testing::AnswerRecorder;
using tarvo::testing::FakeAppHandle;

class DispatcherTest : public ::testing::Test {
 protected:
  // Both objects must be in the shared state before the first dispatch. The handle shares them by
  // pointer, so a test can fetch the same PendingUpdate that the commands see and change it.
  void SetUp() override {
    app.state().manage(std::make_shared<tarvo::updates::PendingUpdate>());
    app.state().manage(std::make_shared<tarvo::pictures::PictureCopies>(
        tarvo::pictures::DecoderSettings{.program = TARVO_PICTURE_DECODER}));
  }

  // Dispatches and waits for the answer, whether it came inline or from a task.
  AnswerRecorder::Answer run(const std::string& name, Json args = Json::object()) {
    AnswerRecorder probe;
    EXPECT_TRUE(dispatch_command(probe.call(name, std::move(args)), app)) << name;
    // The answer is taken first and the tasks are awaited after it, so a second answer sent late
    // by the same task is still seen by the count below.
    auto answer = probe.wait();
    app.wait_idle();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    EXPECT_EQ(probe.count(), 1) << name;
    // A command that never answered has already failed the test above; the default answer lets the
    // caller go on without reading an empty optional.
    return answer.value_or(AnswerRecorder::Answer{});
  }

  FakeAppHandle app;
};

TEST_F(DispatcherTest, NamesThatAreNotExactlyAnOwnCommandAreLeftToTheRouter) {
  // Near misses of real names: a changed case, a letter too few or too many, a trailing space, the
  // empty name and another facility's command. The last entry is as long as `launch_app`, 10
  // characters, but has a NUL where the `a` belongs. Its length is given explicitly, because a
  // string built from the bare literal would stop at the NUL and hold only `launch_`.
  const std::vector<std::string> names = {
      "Read_catalog",
      "read_catalo",
      "read_catalogs",
      "READ_CATALOG",
      "launch_App",
      "launch_ap",
      "launch_app ",
      "updater_configureD",
      "check_for_updates",
      "check_for_updat",
      "install_pending_updatE",
      "download_pending_updat",
      "download_pending_update_",
      "",
      "plugin:sql|load",
      std::string("launch_\0pp", 10),
  };
  for (const auto& name : names) {
    AnswerRecorder probe;
    EXPECT_FALSE(dispatch_command(probe.call(name), app)) << '"' << name << '"';
    app.wait_idle();
    EXPECT_FALSE(probe.now().has_value()) << '"' << name << '"';
  }
  // The handle starts at zero for each test, so this covers the whole list: no refused name
  // started a task.
  EXPECT_EQ(app.spawned(), 0);
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerInsideTheCallAndAsynchronousOnesRunAsTasks) {
  struct Case {
    std::string name;
    Json args;
    bool task;
  };
  const std::vector<Case> cases = {
      {"updater_configured", Json::object(), false},     {"read_catalog", Json::object(), false},
      {"launch_app", Json{{"path", "/bin/true"}}, true}, {"check_for_update", Json::object(), true},
      {"picture_copy", Json{{"url", "https://pictures.example/a.png"}, {"width", 0}, {"height", 28}}, false},
      {"download_pending_update", Json::object(), true}, {"install_pending_update", Json::object(), true},
  };
  for (const auto& c : cases) {
    // The counter runs on over the rows, so each row is judged by the difference from here.
    const int before = app.spawned();
    AnswerRecorder probe;
    ASSERT_TRUE(dispatch_command(probe.call(c.name, c.args), app)) << c.name;
    // Only the inline rows are checked at once. A task may or may not have answered by now, so an
    // assertion for those rows would depend on timing.
    if (!c.task) {
      EXPECT_TRUE(probe.now().has_value()) << c.name << " should have answered inline";
    }
    // FakeAppHandle::spawn raises the count before it hands the task to a worker, so the number is
    // exact as soon as dispatch returns.
    EXPECT_EQ(app.spawned() - before, c.task ? 1 : 0) << c.name;
    EXPECT_TRUE(probe.wait().has_value()) << c.name;
    app.wait_idle();
  }
}

TEST_F(DispatcherTest, UpdaterConfiguredAnswersTrueWhateverItIsGiven) {
  for (const Json& args : {Json::object(), Json{{"x", 1}}, Json::array(), Json(nullptr)}) {
    const auto answer = run("updater_configured", args);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json(true));
  }
  AnswerRecorder probe;
  auto call = probe.call("updater_configured");
  // A raw bytes payload takes the place of JSON arguments here; the command reads neither, so the
  // answer stays true.
  call.bytes = std::vector<std::uint8_t>{1, 2, 3};
  ASSERT_TRUE(dispatch_command(std::move(call), app));
  ASSERT_TRUE(probe.now().has_value());
  EXPECT_EQ(probe.now()->value, Json(true));
}

TEST_F(DispatcherTest, LaunchAppArgumentFailures) {
  const std::string prefix = "invalid args `path` for command `launch_app`: ";
  struct Case {
    Json args;
    std::string exact;  // empty: only the prefix is fixed (the JSON reader's own wording follows)
  };
  // Keys are case-sensitive: `Path` gives the same text as no key at all. A key that is present
  // with the wrong type, null included, gets a message about the type instead.
  const std::vector<Case> cases = {
      {Json::object(), prefix + "command launch_app missing required key path"},
      {Json{{"Path", "/bin/true"}}, prefix + "command launch_app missing required key path"},
      {Json{{"path", 5}}, ""},
      {Json{{"path", nullptr}}, ""},
      {Json{{"path", Json::array({"/bin/true"})}}, ""},
  };
  for (const auto& c : cases) {
    const auto answer = run("launch_app", c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    ASSERT_TRUE(answer.value.is_string()) << "failures reach the page as plain strings";
    const auto text = answer.value.get<std::string>();
    if (!c.exact.empty()) {
      EXPECT_EQ(text, c.exact);
    } else {
      // rfind with start position 0 can only match at the very beginning, so this is a test for
      // "starts with".
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
      EXPECT_GT(text.size(), prefix.size()) << "the type mismatch is described";
    }
  }

  AnswerRecorder probe;
  auto call = probe.call("launch_app");
  // With a bytes payload there is no object to look the key up in, and the failure has its own
  // text instead of the one for a missing key.
  call.bytes = std::vector<std::uint8_t>{'/', 'b'};
  ASSERT_TRUE(dispatch_command(std::move(call), app));
  const auto answer = probe.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, Json(prefix + "command launch_app expected a value for key path but the IPC call used a "
                                         "bytes payload"));
}

TEST_F(DispatcherTest, LaunchAppStartsTheProgramAndFailsWithTheLauncherText) {
  const auto ok = run("launch_app", Json{{"path", "/bin/true"}});
  EXPECT_TRUE(ok.ok);
  // Success carries no data: the page gets null.
  EXPECT_TRUE(ok.value.is_null());

  const auto missing = run("launch_app", Json{{"path", "/nonexistent/program"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value.get<std::string>().rfind("launch failed: ", 0), 0u);
}

TEST_F(DispatcherTest, ReadCatalogCreatesTheDefaultOnAFreshDataFolder) {
  // Neither of the two new folder levels exists yet, so the command has to make them as well as
  // the file. The argument is built from the old data folder before the new one is set; data_dir()
  // further down gives the new one.
  app.set_data_dir(app.data_dir() / "fresh" / "com.tarvosoft.app");
  const auto answer = run("read_catalog");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 1u);
  EXPECT_EQ(answer.value[0]["id"], "notepad");
  EXPECT_EQ(answer.value[0]["path"], "C:\\Windows\\System32\\notepad.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(app.data_dir() / "catalog.json"));
}

TEST_F(DispatcherTest, UpdateCommandsAnswerFromTheSharedState) {
  EXPECT_EQ(run("download_pending_update").value, Json("no pending update"));
  EXPECT_EQ(run("install_pending_update").value, Json("no pending update"));
  // Nothing answers at the unit tests' manifest address: the check fails with the client's
  // text and leaves the state alone.
  const auto check = run("check_for_update");
  EXPECT_FALSE(check.ok);
  ASSERT_TRUE(check.value.is_string());
  EXPECT_FALSE(check.value.get<std::string>().empty());
  // Asked again after the failed check, to show that the check stored no update.
  EXPECT_EQ(run("download_pending_update").value, Json("no pending update"));
}

TEST_F(DispatcherTest, TwoQuickChecksEachGetTheirOwnAnswer) {
  AnswerRecorder first;
  AnswerRecorder second;
  // Both checks are dispatched before either is awaited. The handle's runtime has two workers, so
  // the tasks can overlap, and each must still answer its own recorder once.
  ASSERT_TRUE(dispatch_command(first.call("check_for_update"), app));
  ASSERT_TRUE(dispatch_command(second.call("check_for_update"), app));
  EXPECT_TRUE(first.wait().has_value());
  EXPECT_TRUE(second.wait().has_value());
  app.wait_idle();
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 1);
  EXPECT_EQ(app.spawned(), 2);
}

TEST_F(DispatcherTest, AFailedTaskThatPoisonedTheUpdateLockIsReportedByEveryUpdateCommand) {
  // This is the object the commands use, not a copy, so poisoning it here reaches them.
  auto pending = app.state().get<tarvo::updates::PendingUpdate>();
  try {
    auto guard = pending->state.lock();
    // The exception leaves the block while `guard` is still held. Releasing the guard during
    // unwinding is what marks the lock as poisoned; catching the exception afterwards does not
    // undo it.
    throw std::runtime_error("task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"download_pending_update", "install_pending_update"}) {
    const auto answer = run(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, Json("poisoned lock: another task failed inside")) << name;
  }
  // Commands that do not touch the update state go on working.
  EXPECT_EQ(run("updater_configured").value, Json(true));
}

}  // namespace
