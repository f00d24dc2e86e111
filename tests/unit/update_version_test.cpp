#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/semver.h"

namespace {

using tarvo::platform::compare_versions;
using tarvo::platform::parse_version;

TEST(UpdateVersion, OrdersPairsWithBuildMetadataAsTheLastTieBreak) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of compare(a, b)
  };
  const std::vector<Case> cases = {
      {"0.2.9", "0.2.8", 1},
      {"0.2.8", "0.2.8", 0},
      {"0.3.0", "0.2.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.10", "0.2.9", 1},  // numbers, not text
      {"0.2.9-beta.1", "0.2.8", 1},
      {"0.2.8-rc.1", "0.2.8", -1},
      {"0.2.8+1", "0.2.8", 1},
      {"0.2.8+1", "0.2.8+2", -1},
      {"0.2.8+10", "0.2.8+9", 1},
      {"0.2.8+01", "0.2.8+1", 1},  // same value: more leading zeros ranks higher
      {"0.2.8+001", "0.2.8+01", 1},
      {"0.2.8+a", "0.2.8+1", 1},  // alphanumeric above numeric
      {"0.2.8+1.1", "0.2.8+1", 1},
      {"0.2.8-rc.1+5", "0.2.8-rc.1", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-B", "1.0.0-a", -1},  // by bytes: capitals first
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    ASSERT_TRUE(a) << c.a << ": " << a.error();
    ASSERT_TRUE(b) << c.b << ": " << b.error();
    const int got = compare_versions(*a, *b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    const int back = compare_versions(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersion, WritesTheCanonicalFormWithoutLeadingVs) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0.3.0", "0.3.0"},
      {"v0.3.0", "0.3.0"},
      {"vv1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.2.3+001", "1.2.3+001"},
      {"1.2.3-x-y.0", "1.2.3-x-y.0"},
      {"10.20.30", "10.20.30"},
      {"1.0.0-beta.2", "1.0.0-beta.2"},
      {"1.0.0+build.7", "1.0.0+build.7"},
      {"1.0.0-rc-1+x", "1.0.0-rc-1+x"},
  };
  for (const auto& [in, out] : cases) {
    auto v = parse_version(in);
    ASSERT_TRUE(v) << in << ": " << v.error();
    EXPECT_EQ(v->text(), out);
  }
}

TEST(UpdateVersion, RefusesWhatIsNoSemanticVersion) {
  for (const char* bad : {"",       "v",      "1",         "1.2",        "1.2.3.4",  "01.2.3",
                          "1.02.3", "1.2.3-", "1.2.3+",    "1.2.3-a..b", "1.2.3-01", "1.2.3 ",
                          " 1.2.3", "V1.2.3", "1.2.3-a_b", "a.b.c",      "1.2.-3",   "18446744073709551616.0.0",
                          "0.2.x",  "0..8"}) {
    auto v = parse_version(bad);
    EXPECT_FALSE(v) << '"' << bad << '"';
    if (!v) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

}  // namespace
