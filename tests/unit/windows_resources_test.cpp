// The Windows resources are compiled on Windows only; their version is checked here, against the
// one the host reports, so a version change can never leave the executable's record behind.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "config/version.h"

namespace {

std::string read_resources() {
  std::ifstream in(TARVO_WINDOWS_RC);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowsResources, CarryTheHostsVersionInEveryVersionField) {
  const std::string rc = read_resources();
  ASSERT_FALSE(rc.empty()) << "no generated resources at " << TARVO_WINDOWS_RC;
  std::smatch parts;
  const std::string version = tarvo::config::kVersion;
  ASSERT_TRUE(std::regex_search(version, parts, std::regex(R"(^(\d+)\.(\d+)\.(\d+))"))) << version;
  const std::string numbers = parts[1].str() + ", " + parts[2].str() + ", " + parts[3].str() + ", 0";
  EXPECT_NE(rc.find("FILEVERSION " + numbers + "\n"), std::string::npos) << rc;
  EXPECT_NE(rc.find("PRODUCTVERSION " + numbers + "\n"), std::string::npos) << rc;
  EXPECT_NE(rc.find("VALUE \"FileVersion\", \"" + version + "\""), std::string::npos) << rc;
  EXPECT_NE(rc.find("VALUE \"ProductVersion\", \"" + version + "\""), std::string::npos) << rc;
  EXPECT_EQ(rc.find('@'), std::string::npos) << "a placeholder was left unfilled";
}

}  // namespace
