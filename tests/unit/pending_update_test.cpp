/*
 * Follows a found update through its record: a check stores or clears it, a download takes it out
 * and puts it back with its bytes, and an install takes both. The record sits behind a lock that
 * stays poisoned once a task fails while holding it, and the operations then answer with that
 * error. Small helpers fill the record and print it as short text, so a test can compare the state
 * after a step. The last tests run whole installs against a fake application and a fake installer
 * start.
 */
#include "src/updates/pending_update.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app_handle.h"
#include "src/app_updates.h"
#include "update_test_build.h"

namespace {

using tarvo::testing::FakeAppHandle;
using namespace tarvo::updates;

constexpr char kPoisoned[] = "poisoned lock: another task failed inside";

// The failure text, or a marker when there was none (reading error() of a value is undefined).
template <class T>
std::string error_of(const tarvo::Expected<T>& outcome) {
  return outcome ? std::string("(no failure)") : outcome.error();
}

AvailableUpdate update(const std::string& version) {
  AvailableUpdate u;
  // The parsed version is used unchecked, so callers must pass one that parses.
  u.version = *parse_version(version);
  u.current_version = "0.2.8";
  return u;
}

// "U@0.2.9+3" for an update with a 3-byte package, "-" for an empty field.
std::string describe(PendingUpdate& pending) {
  // Takes the lock itself, so a test must let go of its own guard before calling this.
  auto guard = pending.state.lock();
  if (!guard) return "poisoned";
  std::string out = (*guard)->update ? "U@" + (*guard)->update->version.text() : "-";
  // A missing package adds nothing: an empty record reads "-", and bytes without an update read
  // "-+3".
  out += (*guard)->package ? "+" + std::to_string((*guard)->package->size()) : "";
  return out;
}

// An empty argument leaves its field as it is and does not clear it. The guard is used unchecked,
// so the lock must not be poisoned yet.
void set(PendingUpdate& pending, std::optional<std::string> version, std::optional<std::size_t> bytes) {
  auto guard = pending.state.lock();
  if (version) (*guard)->update = update(*version);
  if (bytes) (*guard)->package = PackageBytes(*bytes, 7);
}

void poison(PendingUpdate& pending) {
  try {
    // The guard has to live inside the try block: it is destroyed while the exception is passing,
    // and that is what poisons the lock.
    auto guard = pending.state.lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(PendingUpdate, ChecksReplaceOrClearTheWholeRecord) {
  struct Case {
    const char* what;
    std::optional<std::string> before_update;
    std::optional<std::size_t> before_bytes;
    std::optional<std::string> offered;  // none: the check offers nothing
    const char* after;
  };
  const std::vector<Case> cases = {
      {"found from empty", std::nullopt, std::nullopt, "0.2.9", "U@0.2.9"},
      {"same version again drops the package", "0.2.9", 3, "0.2.9", "U@0.2.9"},
      {"newer replaces", "0.2.9", std::nullopt, "0.3.0", "U@0.3.0"},
      {"nothing offered drops both", "0.2.9", 3, std::nullopt, "-"},
  };
  for (const auto& c : cases) {
    PendingUpdate pending;
    set(pending, c.before_update, c.before_bytes);
    const tarvo::Expected<void> status =
        c.offered ? offer_update(pending, update(*c.offered)) : clear_pending_update(pending);
    EXPECT_TRUE(status) << c.what;
    EXPECT_EQ(describe(pending), c.after) << c.what;
  }
}

TEST(PendingUpdate, DownloadsTakeTheUpdateOutAndPutItBack) {
  {
    PendingUpdate pending;
    auto taken = take_for_download(pending);
    ASSERT_FALSE(taken);
    EXPECT_EQ(error_of(taken), "no pending update");
  }
  // With a package held, the take succeeds but hands out nothing, whether or not an update is
  // there, and the record stays as it was.
  for (auto update_before : {std::optional<std::string>("0.2.9"), std::optional<std::string>()}) {
    PendingUpdate pending;
    set(pending, update_before, 3);
    auto taken = take_for_download(pending);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken) << "a held package needs no download";
    EXPECT_EQ(describe(pending), update_before ? "U@0.2.9+3" : "-+3");
  }

  PendingUpdate pending;
  set(pending, "0.2.9", std::nullopt);
  auto taken = take_for_download(pending);
  // Two layers are tested: the call succeeded, and it handed out an update. That update has now
  // left the record, which is why a second take fails until finish_download puts it back.
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(describe(pending), "-");
  auto second = take_for_download(pending);
  ASSERT_FALSE(second);
  EXPECT_EQ(error_of(second), "no pending update") << "a second download while the first runs";

  int announced = 0;
  // A failed download passes its error on and puts the update back without bytes, so that a retry
  // can take it again, as happens below.
  auto failed = finish_download(
      pending, **taken, tarvo::failure("`Download request failed with status: 404 Not Found`"), [&] { ++announced; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_of(failed), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(describe(pending), "U@0.2.9");
  EXPECT_EQ(announced, 0);

  taken = take_for_download(pending);
  ASSERT_TRUE(taken && *taken);
  // A check that ends meanwhile stores its update; the download's own update and bytes win.
  ASSERT_TRUE(offer_update(pending, update("0.3.0")));
  ASSERT_TRUE(finish_download(pending, **taken, PackageBytes(5, 1), [&] { ++announced; }));
  // The count was still 0 after the failed run, so 1 means the stored download was announced once.
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(describe(pending), "U@0.2.9+5");
}

// An install needs the update and its bytes together. If one is missing the call fails before
// anything is taken out.
TEST(PendingUpdate, InstallTakesBothOrLeavesTheRecordAsItWas) {
  {
    PendingUpdate pending;
    auto taken = take_for_install(pending);
    ASSERT_FALSE(taken);
    EXPECT_EQ(error_of(taken), "no pending update");
  }
  {
    PendingUpdate pending;
    set(pending, std::nullopt, 3);
    auto taken = take_for_install(pending);
    ASSERT_FALSE(taken);
    EXPECT_EQ(error_of(taken), "no pending update");
    EXPECT_EQ(describe(pending), "-+3") << "bytes without an update are not touched";
  }
  {
    PendingUpdate pending;
    set(pending, "0.2.9", std::nullopt);
    auto taken = take_for_install(pending);
    ASSERT_FALSE(taken);
    EXPECT_EQ(error_of(taken), "no pending update") << "an install before the download has nothing to run";
    EXPECT_EQ(describe(pending), "U@0.2.9") << "the offer stays for the download";
    // Taking the offer for a download shows that the refused install left it usable.
    auto download = take_for_download(pending);
    ASSERT_TRUE(download && *download);
    EXPECT_EQ((*download)->version.text(), "0.2.9");
  }
  PendingUpdate pending;
  set(pending, "0.2.9", 4);
  auto taken = take_for_install(pending);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->first.version.text(), "0.2.9");
  EXPECT_EQ(taken->second.size(), 4u);
  EXPECT_EQ(describe(pending), "-");
}

TEST(PendingUpdate, APoisonedLockAnswersItsTextForeverAndNothingChanges) {
  PendingUpdate pending;
  set(pending, "0.2.9", 3);
  poison(pending);
  EXPECT_EQ(error_of(clear_pending_update(pending)), kPoisoned);
  EXPECT_EQ(error_of(offer_update(pending, update("0.3.0"))), kPoisoned);
  EXPECT_EQ(error_of(take_for_download(pending)), kPoisoned);
  // The callback is empty here, so the call has to fail on the lock before it gets to the
  // announcement.
  EXPECT_EQ(error_of(finish_download(pending, update("0.3.0"), PackageBytes(1), nullptr)), kPoisoned);
  EXPECT_EQ(error_of(take_for_install(pending)), kPoisoned);

  FakeAppHandle app;
  auto download = download_pending_update(app, pending);
  EXPECT_EQ(error_of(download), kPoisoned);
  auto install = install_pending_update(app, pending);
  // The outer layer tells whether there is an answer at all, the inner one whether it is a
  // failure. No answer means that the program is ending.
  ASSERT_TRUE(install);
  EXPECT_EQ(error_of(*install), kPoisoned);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(app.exit_codes().empty());
  EXPECT_TRUE(pending.state.poisoned());
}

TEST(PendingUpdate, CommandsRightAfterStartUpHaveNothingToDo) {
  FakeAppHandle app;
  PendingUpdate pending;
  EXPECT_EQ(error_of(download_pending_update(app, pending)), "no pending update");
  auto install = install_pending_update(app, pending);
  ASSERT_TRUE(install);
  EXPECT_EQ(error_of(*install), "no pending update");

  set(pending, std::nullopt, 2);
  auto held = download_pending_update(app, pending);
  EXPECT_TRUE(held.has_value());
  EXPECT_TRUE(held.value().is_null());
  EXPECT_TRUE(app.events().empty()) << "an already held package sends no event";
}

TEST(PendingUpdate, AFailedInstallDiscardsBothAndTheProgramStays) {
  FakeAppHandle app;
  PendingUpdate pending;
  set(pending, "0.2.9", 9);  // nine bytes of 7: no package kind
  // Update and bytes leave the record for the install and do not come back when it fails, so the
  // second try below finds nothing.
  auto install = install_pending_update(app, pending);
  ASSERT_TRUE(install);
  EXPECT_EQ(error_of(*install), "invalid updater binary format");
  EXPECT_EQ(describe(pending), "-");
  EXPECT_TRUE(app.exit_codes().empty());
  auto again = install_pending_update(app, pending);
  ASSERT_TRUE(again);
  EXPECT_EQ(error_of(*again), "no pending update");
}

// TMPDIR pointed at a fresh folder for one test, and everything in it removed afterwards.
struct OwnTempDir {
  std::filesystem::path path;
  std::string previous;
  bool had_previous = false;
  OwnTempDir() {
    if (const char* old = std::getenv("TMPDIR")) {
      // Copied into a string, because the pointer from getenv may not stay valid once setenv
      // changes the variable.
      previous = old;
      had_previous = true;
    }
    // The pattern is built while TMPDIR still has its old value, so the new folder lies in the
    // usual temporary folder. mkdtemp writes the final name over the X's, so the string must be
    // writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-pending-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~OwnTempDir() {
    // A variable that was not set before is removed again, not left behind as an empty one.
    if (had_previous)
      ::setenv("TMPDIR", previous.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(path);
  }
};

TEST(PendingUpdate, AStartedInstallerEndsTheProgramWithZeroAndNoAnswer) {
  // Declared first and so destroyed last, after the application and the record that may still use
  // the folder.
  OwnTempDir temp;
  auto& starts = tarvo::testing::InstallerStarts::instance();
  // The record of starts is shared by the whole process, so what an earlier test left in it must
  // go first.
  starts.reset();
  FakeAppHandle app;
  PendingUpdate pending;
  {
    // The inner block releases the lock before the install takes it. The package begins with the
    // ELF magic bytes, which lets it pass the format check that nine bytes of 7 fail.
    auto guard = pending.state.lock();
    (*guard)->update = update("0.2.9");
    (*guard)->update->settings.package_name = "Tarvo";
    (*guard)->package = PackageBytes{0x7F, 'E', 'L', 'F', 1, 2};
  }
  auto install = install_pending_update(app, pending);
  EXPECT_FALSE(install) << "the install was answered";
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
  ASSERT_EQ(starts.requests.size(), 1u);
  const auto& request = starts.requests[0];
  EXPECT_EQ(request.program.filename(), "Tarvo-0.2.9-installer");
  // The installer lies in a folder of its own inside TMPDIR, hence two steps up.
  EXPECT_EQ(request.program.parent_path().parent_path(), temp.path);
  EXPECT_TRUE(request.arguments.empty()) << "the fake program was started without arguments";
  EXPECT_TRUE(std::filesystem::exists(request.program)) << "the installer stays for the installer run";
  EXPECT_EQ(describe(pending), "-");
}

TEST(PendingUpdate, AnInstallerThatCannotStartIsAnsweredAndTheProgramStays) {
  OwnTempDir temp;
  auto& starts = tarvo::testing::InstallerStarts::instance();
  starts.reset();
  starts.refuse_with = "failed to start the installer: Permission denied";
  FakeAppHandle app;
  PendingUpdate pending;
  {
    auto guard = pending.state.lock();
    (*guard)->update = update("0.2.9");
    (*guard)->package = PackageBytes{0x7F, 'E', 'L', 'F'};
  }
  auto install = install_pending_update(app, pending);
  ASSERT_TRUE(install);
  EXPECT_EQ(error_of(*install), "failed to start the installer: Permission denied");
  EXPECT_TRUE(app.exit_codes().empty());
  // Looks in this test's own TMPDIR, so folders left by other runs cannot disturb the result.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path))
    EXPECT_FALSE(entry.path().filename().string().starts_with("-0.2.9-updater-"))
        << "the prepared folder is removed again";
  EXPECT_EQ(describe(pending), "-");
  // Clears the refusal, so that it does not reach a later test in the same process.
  starts.reset();
}

}  // namespace
