/*
 * Checks which paths the file commands may touch and what they answer. A test puts an access
 * authority into the records of the fake application, then sends commands through call(), which
 * gives back the recorder with the answer. The authority has to be set before the command, since
 * it holds the allow and deny patterns. The data folder lies one level inside the temporary
 * folder, which leaves room beside it for files outside the scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/permissions/program_grant.h"
#include "platform/access/authority.h"
#include "facility_test_support.h"
#include "platform/facilities/facilities.h"
#include "platform/facilities/path_scope.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;
using testing::TempDir;

namespace fs = std::filesystem;

// The commands that take a path. Reading the next line takes a resource id instead and is tested
// separately.
const std::vector<std::string> kFsCommands{"exists",    "mkdir",          "read_dir",
                                           "read_file", "read_text_file", "read_text_file_lines"};

// The manifests stay empty, so the `fs` lists given here are the only scope in the grant.
std::shared_ptr<const acl::AccessAuthority> authority_with_fs_scope(std::vector<Json> allow, std::vector<Json> deny) {
  acl::PermissionGrant grant;
  grant.facility_scopes["fs"] = acl::ScopeLists{std::move(allow), std::move(deny)};
  return std::make_shared<const acl::AccessAuthority>(acl::PermissionManifests{}, std::move(grant));
}

TEST(PathPattern, Matching) {
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  const std::vector<Case> cases{
      {"/d", "/d", true},
      {"/d", "/d/x", false},
      {"/d/*", "/d/x", true},
      {"/d/*", "/d/x/y", false},
      {"/d/*", "/d", false},
      {"/d/**", "/d/x/y/z", true},
      {"/d/**", "/d", false},
      {"/d/**", "/dx/y", false},
      {"/d/*.db", "/d/a.db", true},
      {"/d/*.db", "/d/a.dbx", false},
      {"/d/?.txt", "/d/a.txt", true},
      {"/d/?", "/d/ab", false},
      {"/d/**/x", "/d/a/b/x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

class FsFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a command reads it.
    std::ofstream(data / "note.txt") << "привет";
  }
  std::shared_ptr<testing::AnswerRecorder> call(std::string_view command, Json args) {
    auto [call, answer] = make_call(std::move(args));
    EXPECT_TRUE(facility->handle(command, call, app)) << command;
    return answer;
  }

  // The order matters: `data` is built from `dir`, and `app` from `data`. Destruction runs
  // backwards, so the folder is removed after the facility and the application are gone.
  TempDir dir;
  fs::path data = dir.path() / "data";
  FakeAppHandle app{data};
  std::unique_ptr<TableFacility> facility = make_fs_facility();
};

TEST_F(FsFacilityTest, TheCompiledGrantRefusesEveryPath) {
  app.mutable_records().authority = acl::build_access_authority();
  for (const auto& command : kFsCommands) {
    for (Json args :
         {Json{{"path", (data / "note.txt").string()}}, Json{{"path", "note.txt"}, {"options", {{"baseDir", 14}}}},
          Json{{"path", (data / "new").string()}, {"options", {{"recursive", true}}}}}) {
      auto answer = call(command, args);
      EXPECT_EQ(answer->error().rfind("forbidden path: ", 0), 0u) << command << " " << answer->error();
    }
  }
  // The refusal has to come before the work: mkdir was among the commands given this path, and it
  // left nothing behind.
  EXPECT_FALSE(fs::exists(data / "new"));
  // This command is given no path, so it fails on the id, which no read has opened.
  EXPECT_EQ(call("read_text_file_lines_next", {{"rid", 1}})->error(), "resource id 1 is not open");
}

TEST_F(FsFacilityTest, AScopeAllowsItsPathsAndADenyWins) {
  fs::create_directories(data / "secret");
  std::ofstream(data / "secret" / "key") << "k";
  std::ofstream(dir.path() / "outside.txt") << "o";
  fs::create_symlink(dir.path() / "outside.txt", data / "link.txt");
  app.mutable_records().authority = authority_with_fs_scope({Json{{"path", "$APPDATA"}}, Json{{"path", "$APPDATA/**"}}},
                                                            {Json{{"path", "$APPDATA/secret/**"}}});

  EXPECT_EQ(call("read_text_file", {{"path", (data / "note.txt").string()}})->value(), "привет");
  // The relative name with its base reaches the same file. Its six Cyrillic letters take two bytes
  // each in UTF-8, hence 12.
  EXPECT_EQ(call("read_file", {{"path", "note.txt"}, {"options", {{"baseDir", 14}}}})->value().size(), 12u);
  // A missing file inside the scope is an ordinary false, not an error.
  EXPECT_EQ(call("exists", {{"path", (data / "none").string()}})->value(), false);
  EXPECT_TRUE(call("mkdir", {{"path", (data / "a" / "b").string()}, {"options", {{"recursive", true}}}})->ok());
  EXPECT_TRUE(fs::is_directory(data / "a" / "b"));

  // The key matches both an allow and a deny entry, and the deny wins. The paths with `..` and the
  // link start inside the data folder but are judged by where they lead.
  const std::vector<Json> refused{
      {{"path", (data / "secret" / "key").string()}},
      {{"path", (data / ".." / "outside.txt").string()}},
      {{"path", "../outside.txt"}, {"options", {{"baseDir", 14}}}},
      {{"path", (data / "link.txt").string()}},  // a link that leads out of the scope
      {{"path", "note.txt"}},                    // relative without a base
  };
  for (const auto& args : refused)
    EXPECT_EQ(call("read_file", args)->error().rfind("forbidden path: ", 0), 0u) << args.dump();
}

TEST_F(FsFacilityTest, ATextReadRefusesBytesThatAreNotUtf8WhileTheByteReadTakesThem) {
  // An overlong "/" and a lone surrogate: each is refused as text.
  for (const std::string& bytes : {std::string("a\xC0\xAF"), std::string("\xED\xA0\x80")}) {
    // Truncating makes the second round replace the first round's bytes instead of adding to them.
    std::ofstream(data / "bad.txt", std::ios::binary | std::ios::trunc) << bytes;
    app.mutable_records().authority = authority_with_fs_scope({Json{{"path", "$APPDATA/**"}}}, {});
    const std::string path = (data / "bad.txt").string();
    EXPECT_EQ(call("read_text_file", {{"path", path}})->error(), "file " + path + " is not valid UTF-8 text");
    EXPECT_EQ(call("read_file", {{"path", path}})->value().size(), bytes.size());
  }
}

TEST_F(FsFacilityTest, AnUnreadableDenyEntryForbidsEverything) {
  // The allow entry alone would cover note.txt. The deny entry starts with a variable that cannot
  // be resolved, and it is not skipped: that would quietly drop a ban, so the path is refused.
  app.mutable_records().authority =
      authority_with_fs_scope({Json{{"path", "$APPDATA/**"}}}, {Json{{"path", "$NOWHERE/**"}}});
  EXPECT_EQ(call("exists", {{"path", (data / "note.txt").string()}})->error().rfind("forbidden path: ", 0), 0u);
}

}  // namespace
}  // namespace tarvo::platform
