/*
 * Checks the path functions twice: directly, with tables of inputs and results, and through the
 * path facility, with JSON arguments as a page would send them. The fixture holds a fake
 * application and the facility, and its call helper hands back the recorder from which a test
 * reads the value or the error. Tests whose answers depend on the environment set the variables
 * before they call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facility_test_support.h"
#include "platform/facilities/facilities.h"
#include "platform/facilities/posix_path.h"

namespace tarvo::platform {
namespace {

using testing::FakeAppHandle;
using testing::make_call;
using testing::ScopedEnv;

TEST(PosixPath, Normalize) {
  // A ".." cancels the part before it, and stays when a relative path has none left: "a/../../b"
  // loses "a" to the first and keeps the second, giving "../b". At the root it is dropped, so
  // "/../a" is "/a". A trailing slash survives.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "."},       {"/", "/"},        {"a//b/./c", "a/b/c"}, {"/a/b/../c", "/a/c"},
      {"/../a", "/a"}, {"../a/..", ".."}, {"a/..", "."},         {"a/b/", "a/b/"},
      {"a/../", "./"}, {"./", "./"},      {"//x//", "/x/"},      {"a/../../b", "../b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(posix_path::normalize(in), out) << in;
}

TEST(PosixPath, JoinAndResolve) {
  using Parts = std::vector<std::string>;
  // Empty parts are skipped and the result is normalized. A later part with a leading slash does
  // not start the path anew: "/a/" and "/b" give "/a/b".
  const std::vector<std::pair<Parts, std::string>> joins{
      {{"/home/u/.local/share/com.tarvosoft.app", "tarvo-local.db"},
       "/home/u/.local/share/com.tarvosoft.app/tarvo-local.db"},
      {{"/a/", "/b"}, "/a/b"},
      {{"a", "", "b/../c"}, "a/c"},
      {{}, "."},
      {{"", ""}, "."},
      {{"/a", ".."}, "/"},
  };
  for (const auto& [parts, out] : joins) EXPECT_EQ(posix_path::join(parts), out) << out;

  // Unlike in join, an absolute part discards what came before it: "/z" drops "/x" and "y", and
  // "w/" then gives "/z/w" without its slash. With no absolute part the path starts at "/cwd", and
  // "../.." stops at the root.
  const std::vector<std::pair<Parts, std::string>> resolves{
      {{"a", "b"}, "/cwd/a/b"}, {{"/x", "y", "/z", "w/"}, "/z/w"}, {{}, "/cwd"},
      {{"../.."}, "/"},         {{"/a/b", "../c"}, "/a/c"},
  };
  for (const auto& [parts, out] : resolves) EXPECT_EQ(posix_path::resolve(parts, "/cwd"), out) << out;
}

TEST(PosixPath, PiecesOfAPath) {
  struct Case {
    std::string path;
    std::string dirname;
    std::string basename;
    std::string extname;
    bool absolute;
  };
  // A dot that starts the name begins no extension, while one that ends it is an extension by
  // itself. The folder part is not normalized: "//a//b//" keeps the double slash of "//a".
  const std::vector<Case> cases{
      {"/a/b/file.tar.gz", "/a/b", "file.tar.gz", ".gz", true},
      {"/a/b/", "/a", "b", "", true},
      {"file", ".", "file", "", false},
      {".bashrc", ".", ".bashrc", "", false},
      {"name.", ".", "name.", ".", false},
      {"/", "/", "", "", true},
      {"", ".", "", "", false},
      {"..", ".", "..", "", false},
      {"//a//b//", "//a", "b", "", true},
      {"/file", "/", "file", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_path::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(posix_path::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(posix_path::extname(c.path), c.extname) << c.path;
    EXPECT_EQ(posix_path::is_absolute(c.path), c.absolute) << c.path;
  }
  EXPECT_EQ(posix_path::basename("/a/local.db", ".db"), "local");
  EXPECT_EQ(posix_path::basename("/a/.db", ".db"), ".db");  // the whole name is never cut away
  EXPECT_EQ(posix_path::basename("/a/local.db", ".txt"), "local.db");
}

class PathFacilityTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::AnswerRecorder> call(std::string_view command, Json args) {
    auto [call, answer] = make_call(std::move(args));
    // The result of handle tells whether the command is known. A wrong name is reported here, and
    // the recorder is still returned.
    EXPECT_TRUE(path->handle(command, call, app)) << command;
    return answer;
  }
  FakeAppHandle app{"/home/u/.local/share/com.tarvosoft.app"};
  std::unique_ptr<TableFacility> path = make_path_facility();
};

TEST_F(PathFacilityTest, ApplicationDataFolderAndAFileInIt) {
  EXPECT_EQ(call("resolve_directory", {{"directory", 14}})->value(), "/home/u/.local/share/com.tarvosoft.app");
  EXPECT_EQ(call("resolve_directory", {{"directory", 14}, {"path", "db/../tarvo-local.db"}})->value(),
            "/home/u/.local/share/com.tarvosoft.app/tarvo-local.db");
  EXPECT_EQ(call("join", {{"paths", {"/home/u/.local/share/com.tarvosoft.app", "tarvo-local.db"}}})->value(),
            "/home/u/.local/share/com.tarvosoft.app/tarvo-local.db");
}

TEST_F(PathFacilityTest, OtherBaseDirectoriesFollowXdgWithItsDefaults) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  // A relative value is passed over, so code 4 answers the default under HOME,
  // "/home/u/.local/share".
  ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  ScopedEnv downloads("XDG_DOWNLOAD_DIR", "/mnt/downloads");
  ScopedEnv tmp("TMPDIR", nullptr);
  const std::vector<std::pair<int, std::string>> cases{
      {2, "/home/u/.cache"},
      {3, "/xdg/config"},
      {4, "/home/u/.local/share"},
      {7, "/mnt/downloads"},
      {12, "/tmp"},
      {13, "/xdg/config/com.tarvosoft.app"},
      {15, "/home/u/.local/share/com.tarvosoft.app"},
      {16, "/home/u/.cache/com.tarvosoft.app"},
      {17, "/home/u/.local/share/com.tarvosoft.app/logs"},
      {21, "/home/u"},
      {22, "/run/user/1000"},
  };
  for (const auto& [code, expected] : cases)
    EXPECT_EQ(call("resolve_directory", {{"directory", code}})->value(), expected) << code;
}

TEST_F(PathFacilityTest, BadCallsAnswerText) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(call("resolve_directory", {{"directory", 0}})->error(), "unknown base directory: 0");
  EXPECT_EQ(call("resolve_directory", {{"directory", 24}})->error(), "unknown base directory: 24");
  // This directory has no default to fall back on, unlike the cache folder above, so the error
  // must name the variable.
  EXPECT_NE(call("resolve_directory", {{"directory", 22}})->error().find("XDG_RUNTIME_DIR"), std::string::npos);
  EXPECT_EQ(call("resolve_directory", Json::object())->error(),
            "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
            "directory");
  // Just the start of the text is compared, which leaves the wording of the reason after it free.
  EXPECT_EQ(call("join", {{"paths", "a/b"}})->error().rfind("invalid args `paths` for command `join`: ", 0), 0u);
  EXPECT_EQ(call("basename", {{"path", "/a/b.db"}, {"ext", 3}})->error().rfind("invalid args `ext`", 0), 0u);
}

TEST_F(PathFacilityTest, EveryCommandAnswersThroughTheBridge) {
  EXPECT_EQ(call("basename", {{"path", "/a/b.db"}, {"ext", ".db"}})->value(), "b");
  EXPECT_EQ(call("basename", {{"path", "/a/b.db"}})->value(), "b.db");
  EXPECT_EQ(call("dirname", {{"path", "/a/b.db"}})->value(), "/a");
  EXPECT_EQ(call("extname", {{"path", "/a/b.db"}})->value(), ".db");
  EXPECT_EQ(call("is_absolute", {{"path", "a/b.db"}})->value(), false);
  EXPECT_EQ(call("normalize", {{"path", "/a/./b/../c"}})->value(), "/a/c");
  EXPECT_EQ(call("resolve", {{"paths", {"/x", "y"}}})->value(), "/x/y");

  // The call helper expects a known command, so the unknown one goes to handle directly, which
  // must return false.
  auto [c, answer] = make_call(Json::object());
  EXPECT_FALSE(path->handle("home_dir", c, app));
}

}  // namespace
}  // namespace tarvo::platform
