/*
 * Checks the permission bits that the private-file helpers leave on disk, with real files in
 * temporary folders. The first two tests set up paths whose modes are too open, call a helper and
 * read the modes back through mode_of. The last one goes through the SQL facility instead, so it
 * covers files that SQLite creates by itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "facility_test_support.h"
#include "platform/facilities/facilities.h"
#include "platform/private_files.h"

namespace tarvo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The 07777 mask keeps the set-id and sticky bits, so a folder at 02700 would not pass for 0700.
// stat follows links, so a link reports its target's mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PrivateFilesTest, TheDataFolderIsMadeOwnerOnlyAndAnOpenOneIsTightened) {
  TempDir dir;
  // The parent "share" does not exist either, so the call has to make both levels.
  const fs::path fresh = dir.path() / "share" / "com.tarvosoft.app";
  ASSERT_TRUE(make_private_folder(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path old = dir.path() / "old";
  fs::create_directory(old);
  fs::permissions(old, fs::perms(0755));
  ASSERT_TRUE(make_private_folder(old));
  EXPECT_EQ(mode_of(old), 0700u);

  const fs::path file = dir.path() / "a-file";
  create_private_file(file);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(make_private_folder(file)) << "a file in the folder's place is no folder";
}

TEST(PrivateFilesTest, TighteningTakesOtherUsersOffEverythingUnderTheFolderButLinkTargets) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data / "webview" / "localstorage");
  const fs::path stored = data / "webview" / "localstorage" / "page.localstorage";
  const fs::path outside = dir.path() / "outside.txt";
  // Both files get the same open mode, so any difference at the end comes from tighten_tree alone.
  for (const auto& f : {stored, outside}) {
    create_private_file(f);
    fs::permissions(f, fs::perms(0644));
  }
  fs::permissions(data / "webview", fs::perms(0755));
  fs::permissions(data / "webview" / "localstorage", fs::perms(0775));
  fs::create_symlink(outside, data / "link");
  EXPECT_TRUE(tighten_tree(data));
  EXPECT_EQ(mode_of(data / "webview"), 0700u);
  EXPECT_EQ(mode_of(data / "webview" / "localstorage"), 0700u);
  EXPECT_EQ(mode_of(stored), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u) << "a link out of the folder is not followed";
}

TEST(PrivateFilesTest, TheLocalDatabaseAndItsJournalFilesAreOwnerOnly) {
  TempDir dir;
  testing::FakeAppHandle app{dir.path() / "data"};
  auto sql = make_sql_facility();
  const fs::path file = dir.path() / "data" / "tarvo-local.db";
  const std::string db = "sqlite:" + file.string();
  auto run = [&](std::string_view command, Json args) {
    auto [call, answer] = testing::make_call(std::move(args));
    EXPECT_TRUE(sql->handle(command, call, app));
    EXPECT_TRUE(answer->ok()) << answer->error();
  };
  run("load", {{"db", db}});
  run("execute", {{"db", db}, {"query", "CREATE TABLE t (x); INSERT INTO t VALUES (1)"}, {"values", Json::array()}});
  // SQLite normally removes the -wal and -shm files when the last connection closes, so they are
  // checked while `sql` is still alive.
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(file.string() + suffix), 0600u) << suffix;
}

}  // namespace
}  // namespace tarvo::platform
