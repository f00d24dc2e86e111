// The default catalog must reach the disk whole before it gets its name: a crash at first start
// otherwise can leave an empty catalog.json that every later start fails to read and never
// replaces. A crash of the machine cannot be staged here, so this binary's own fsync and link
// stand in for the C library's: they record the order of the calls and can fail on demand.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "facility_test_support.h"
#include "src/app_catalog.h"

namespace {

namespace fs = std::filesystem;

struct Calls {
  bool recording = false;
  int fail_fsync_with = 0;  // an errno, or 0: the real call
  int fail_link_with = 0;
  std::vector<std::string> seen;
};

Calls calls;

std::string path_of(int fd) {
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? "?" : target.string();
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  if (calls.recording) {
    calls.seen.push_back("fsync " + path_of(fd));
    if (calls.fail_fsync_with) {
      errno = calls.fail_fsync_with;
      return -1;
    }
  }
  return real<int (*)(int)>("fsync")(fd);
}

extern "C" int link(const char* from, const char* to) {
  if (calls.recording) {
    calls.seen.push_back(std::string("link ") + fs::path(from).filename().string() + " " + to);
    if (calls.fail_link_with) {
      errno = calls.fail_link_with;
      return -1;
    }
  }
  return real<int (*)(const char*, const char*)>("link")(from, to);
}

namespace {

class CatalogDurability : public ::testing::Test {
 protected:
  void SetUp() override { calls = Calls{.recording = true}; }
  void TearDown() override { calls = Calls{}; }

  [[nodiscard]] std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data_dir)) out.push_back(e.path().filename().string());
    return out;
  }

  tarvo::testing::TempDir dir;
  fs::path data_dir = dir.path() / "com.tarvosoft.app";
  fs::path file = data_dir / "catalog.json";
};

bool is_default(const tarvo::host::Outcome& answer) {
  return answer && answer->is_array() && answer->size() == 1 && (*answer)[0].value("id", "") == "notepad";
}

TEST_F(CatalogDurability, TheFileIsSyncedBeforeItIsLinkedAndTheFolderAfter) {
  ASSERT_TRUE(is_default(tarvo::app_catalog::read_catalog(data_dir)));
  ASSERT_EQ(calls.seen.size(), 3u) << ::testing::PrintToString(calls.seen);
  EXPECT_TRUE(calls.seen[0].starts_with("fsync " + (data_dir / ".catalog.json.").string())) << calls.seen[0];
  EXPECT_TRUE(calls.seen[1].starts_with("link .catalog.json.")) << calls.seen[1];
  EXPECT_TRUE(calls.seen[1].ends_with(" " + file.string())) << calls.seen[1];
  EXPECT_EQ(calls.seen[2], "fsync " + data_dir.string());
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"catalog.json"});
}

TEST_F(CatalogDurability, WithoutHardLinksARenameThatReplacesNothingPublishesIt) {
  calls.fail_link_with = EPERM;
  ASSERT_TRUE(is_default(tarvo::app_catalog::read_catalog(data_dir)));
  EXPECT_EQ(calls.seen.back(), "fsync " + data_dir.string()) << "the new name is synced too";
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"catalog.json"});
  EXPECT_EQ(fs::file_size(file), tarvo::app_catalog::DEFAULT_CATALOG.size());
}

TEST_F(CatalogDurability, AFileThatDidNotReachTheDiskIsNeverPublished) {
  calls.fail_fsync_with = EIO;
  auto answer = tarvo::app_catalog::read_catalog(data_dir);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, tarvo::OrderedJson::array()) << "no catalog could be made: an empty list, as for any such failure";
  EXPECT_TRUE(folder_entries().empty()) << "neither the catalog nor the temporary file stays";
  for (const auto& call : calls.seen) EXPECT_FALSE(call.starts_with("link ")) << call;

  // The next start writes it whole.
  calls.fail_fsync_with = 0;
  EXPECT_TRUE(is_default(tarvo::app_catalog::read_catalog(data_dir)));
}

TEST_F(CatalogDurability, ACatalogThatAppearedMeanwhileIsLeftAlone) {
  fs::create_directories(data_dir);
  calls.fail_link_with = EEXIST;  // another instance published its own a moment earlier
  auto answer = tarvo::app_catalog::read_catalog(data_dir);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, tarvo::OrderedJson::array()) << "no file here: the other instance's was only pretended";
  for (const auto& call : calls.seen) EXPECT_FALSE(call == "fsync " + data_dir.string()) << "nothing was published";
  EXPECT_TRUE(folder_entries().empty());
}

}  // namespace
