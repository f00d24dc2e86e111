#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/updates/check.h"
#include "src/updates/manifest.h"
#include "src/updates/rfc3339.h"

namespace {

using tarvo::updates::AvailableUpdate;
using tarvo::updates::UpdaterSettings;

UpdaterSettings windows_updater() {
  UpdaterSettings s;
  s.current_version = "0.2.8";
  s.package_name = "Tarvo";
  s.platform = &tarvo::updates::windows_platform();
  return s;
}

UpdaterSettings linux_updater() {
  UpdaterSettings s = windows_updater();
  s.platform = &tarvo::updates::linux_platform();
  return s;
}

const std::string kWinEntries =
    R"("platforms":{"windows-x86_64-nsis":{"url":"https://u.test/nsis.exe","signature":"NSIS"},)"
    R"("windows-x86_64":{"url":"https://u.test/plain.exe","signature":"PLAIN"}})";

// Offered version, or "" for no update, or the failure text prefixed with "!".
std::string decide(const UpdaterSettings& updater, const std::string& body, AvailableUpdate* found = nullptr) {
  auto outcome = tarvo::updates::decide_update(updater, body);
  if (!outcome) return "!" + outcome.error();
  if (!*outcome) return "";
  if (found) *found = **outcome;
  return (*outcome)->version.text();
}

TEST(UpdateManifest, DecidesWhatIsOfferedOrTheExactFailure) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const std::string none =
      R"(None of the fallback platforms `["windows-x86_64-nsis", "windows-x86_64"]` were found in the response `platforms` object)";
  const std::vector<Case> cases = {
      {"same version", R"({"version":"0.2.8",)" + kWinEntries + "}", ""},
      {"newer", R"({"version":"0.2.9",)" + kWinEntries + "}", "0.2.9"},
      {"leading v", R"({"version":"v0.3.0",)" + kWinEntries + "}", "0.3.0"},
      {"pre-release of a newer one", R"({"version":"0.2.9-beta.1",)" + kWinEntries + "}", "0.2.9-beta.1"},
      {"pre-release of this one", R"({"version":"0.2.8-rc.1",)" + kWinEntries + "}", ""},
      {"rebuild", R"({"version":"0.2.8+1",)" + kWinEntries + "}", "0.2.8+1"},
      {"name for version", R"({"name":"0.2.9",)" + kWinEntries + "}", "0.2.9"},
      {"name and version", R"({"name":"0.2.9","version":"0.2.9",)" + kWinEntries + "}", "!duplicate field `version`"},
      {"key twice", R"({"version":"0.2.9","notes":"a","notes":"b",)" + kWinEntries + "}", "!duplicate field `notes`"},
      {"key twice in an entry",
       R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"https://u.test/a","url":"https://u.test/b","signature":"S"}}})",
       "!duplicate field `url`"},
      {"older", R"({"version":"0.2.7",)" + kWinEntries + "}", ""},
      {"no version", "{" + kWinEntries + "}", "!missing field `version`"},
      {"null version", R"({"version":null,)" + kWinEntries + "}", "!missing field `version`"},
      {"version no semver", R"({"version":"0.2",)" + kWinEntries + "}",
       "!invalid value for `version`: unexpected end of input while parsing patch version number"},
      {"version a number", R"({"version":2,)" + kWinEntries + "}",
       "!invalid type: number `2`, expected a version string for `version`"},
      {"notes a number", R"({"version":"0.2.9","notes":5,)" + kWinEntries + "}",
       "!invalid type: number `5`, expected a string for `notes`"},
      {"no entry for this platform",
       R"({"version":"0.2.9","platforms":{"darwin-aarch64":{"url":"https://u.test/m","signature":"S"}}})", "!" + none},
      {"no entry, not newer either", R"({"version":"0.2.8","platforms":{}})", "!" + none},
      {"entry without signature", R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"https://u.test/a"}}})",
       "!missing field `signature` in `platforms.windows-x86_64`"},
      {"entry with a bad url", R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"no url","signature":"S"}}})",
       "!invalid value for `platforms.windows-x86_64.url`: "},
      {"flat", R"({"version":"0.2.9","url":"https://u.test/flat.exe","signature":"S"})", "0.2.9"},
      {"flat with null platforms", R"({"version":"0.2.9","platforms":null,"url":"https://u.test/f","signature":"S"})",
       "0.2.9"},
      {"flat without signature", R"({"version":"0.2.9","url":"https://u.test/flat.exe"})",
       "!the `signature` field was not set on the updater response"},
      {"flat without url", R"({"version":"0.2.9","signature":"S"})",
       "!the `url` field was not set on the updater response"},
      {"bad date", R"({"version":"0.2.9","pub_date":"yesterday",)" + kWinEntries + "}",
       "!invalid value for `pub_date`: the 'year' component could not be parsed"},
      {"array", "[1,2]", "!invalid type: sequence, expected an update manifest object for `manifest`"},
      {"unknown keys ignored", R"({"version":"0.2.9","extra":{"x":1},)" + kWinEntries + "}", "0.2.9"},
  };
  for (const auto& c : cases) {
    const std::string got = decide(windows_updater(), c.body);
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.what << ": " << got;
      EXPECT_GT(got.size(), c.expected.size()) << c.what;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

TEST(UpdateManifest, NotJsonIsTheClientsDecodingFailure) {
  for (const char* body : {"<html>nope</html>", "", "{\"version\":", "{\"version\":\"0.2.9\"} x"}) {
    const std::string got = decide(windows_updater(), body);
    EXPECT_TRUE(got.starts_with("!error decoding response body: ")) << body << " -> " << got;
  }
}

TEST(UpdateManifest, PicksThePlatformEntryByKeyOrder) {
  AvailableUpdate found;
  ASSERT_EQ(decide(windows_updater(), R"({"version":"0.2.9",)" + kWinEntries + "}", &found), "0.2.9");
  EXPECT_EQ(found.download_url, "https://u.test/nsis.exe");
  EXPECT_EQ(found.signature, "NSIS");

  ASSERT_EQ(
      decide(windows_updater(),
             R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"https://u.test/plain.exe","signature":"P"}}})",
             &found),
      "0.2.9");
  EXPECT_EQ(found.download_url, "https://u.test/plain.exe");

  const std::string linux_body =
      R"({"version":"0.2.9","platforms":{"linux-x86_64":{"url":"https://u.test/l","signature":"L"},)"
      R"("linux-x86_64-elf":{"url":"https://u.test/elf","signature":"E"}}})";
  ASSERT_EQ(decide(linux_updater(), linux_body, &found), "0.2.9");
  EXPECT_EQ(found.download_url, "https://u.test/elf");
  EXPECT_EQ(
      decide(linux_updater(), R"({"version":"0.2.9",)" + kWinEntries + "}"),
      R"(!None of the fallback platforms `["linux-x86_64-elf", "linux-x86_64"]` were found in the response `platforms` object)");
}

TEST(UpdateManifest, AnswerKeepsItsKeyOrderAndNullsForWhatIsMissing) {
  AvailableUpdate found;
  ASSERT_EQ(decide(windows_updater(), R"({"version":"v0.3.0",)" + kWinEntries + "}", &found), "0.3.0");
  EXPECT_EQ(tarvo::updates::app_update_json(found).dump(),
            R"({"version":"0.3.0","currentVersion":"0.2.8","notes":null,"date":null})");

  ASSERT_EQ(decide(windows_updater(),
                   R"({"version":"0.2.9","notes":"Fixes \"quotes\"","pub_date":"2025-12-31T23:59:59.25+03:00",)" +
                       kWinEntries + "}",
                   &found),
            "0.2.9");
  EXPECT_EQ(
      tarvo::updates::app_update_json(found).dump(),
      R"({"version":"0.2.9","currentVersion":"0.2.8","notes":"Fixes \"quotes\"","date":"2025-12-31 23:59:59.25 +03:00:00"})");
}

TEST(UpdateManifest, DatesKeepTheirOffsetInTheDisplayForm) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2025-03-01T09:05:07Z", "2025-03-01 9:05:07.0 +00:00:00"},
      {"2025-12-31T23:59:59.25+03:00", "2025-12-31 23:59:59.25 +03:00:00"},
      {"2025-01-02T00:00:00.000000001-05:30", "2025-01-02 0:00:00.000000001 -05:30:00"},
      {"2025-01-02t10:11:12.1234567891z", "2025-01-02 10:11:12.123456789 +00:00:00"},
      {"0099-06-07T01:02:03.500Z", "0099-06-07 1:02:03.5 +00:00:00"},
      {"2024-02-29T12:00:00-00:00", "2024-02-29 12:00:00.0 +00:00:00"},
  };
  for (const auto& [in, out] : cases) {
    auto parsed = tarvo::updates::parse_rfc3339(in);
    ASSERT_TRUE(parsed) << in << ": " << parsed.error();
    EXPECT_EQ(tarvo::updates::display_date(*parsed), out) << in;
  }
  for (const char* bad : {"2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-01-01 00:00:00Z",
                          "2025-01-01T24:00:00Z", "2025-01-01T00:00:00", "2025-01-01T00:00:00.Z",
                          "2025-01-01T00:00:00+0300", "2025-01-01T00:00:00Zx", "25-01-01T00:00:00Z"}) {
    auto parsed = tarvo::updates::parse_rfc3339(bad);
    EXPECT_FALSE(parsed) << bad;
  }
}

}  // namespace
