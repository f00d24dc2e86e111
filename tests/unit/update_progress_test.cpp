#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/updates/http_client.h"
#include "src/updates/progress.h"

namespace {

using tarvo::updates::parse_content_length;

TEST(UpdateProgress, ReadsContentLengthStrictly) {
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
      {"123", 123},
      {"+123", 123},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"12a", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_content_length(text), expected) << '"' << text << '"';
}

TEST(UpdateProgress, PayloadsArePrintedInSinglePrecisionAndInOrder) {
  struct Case {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    const char* json;
  };
  const std::vector<Case> cases = {
      {1, 3, R"({"downloaded":1,"total":3,"percent":33.333336})"},
      {3, 3, R"({"downloaded":3,"total":3,"percent":100.0})"},
      {5, 3, R"({"downloaded":5,"total":3,"percent":100.0})"},  // longer than announced: capped
      {0, 3, R"({"downloaded":0,"total":3,"percent":0.0})"},
      {2, 3, R"({"downloaded":2,"total":3,"percent":66.66667})"},
      {7, std::nullopt, R"({"downloaded":7,"total":null,"percent":null})"},
      {7, 0, R"({"downloaded":7,"total":0,"percent":null})"},
      {1, 8, R"({"downloaded":1,"total":8,"percent":12.5})"},
      {1, 10'000'000, R"({"downloaded":1,"total":10000000,"percent":1e-05})"},
      {16777217, 16777217, R"({"downloaded":16777217,"total":16777217,"percent":100.0})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tarvo::updates::progress_payload(c.downloaded, c.total).dump(), c.json) << c.downloaded;
}

TEST(UpdateProgress, PercentTextIsTheShortestThatReadsBack) {
  EXPECT_EQ(tarvo::updates::format_percent(100.0F), "100.0");
  EXPECT_EQ(tarvo::updates::format_percent(1.0F / 3.0F * 100.0F), "33.333336");
  EXPECT_EQ(tarvo::updates::format_percent(0.5F), "0.5");
  EXPECT_EQ(tarvo::updates::format_percent(0.0F), "0.0");
}

TEST(UpdateProgress, StatusTextsCarryTheReasonPhrase) {
  EXPECT_EQ(tarvo::updates::download_status_text(404), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(tarvo::updates::download_status_text(500),
            "`Download request failed with status: 500 Internal Server Error`");
  EXPECT_EQ(tarvo::updates::download_status_text(599),
            "`Download request failed with status: 599 <unknown status code>`");
  EXPECT_EQ(tarvo::updates::reason_phrase(418), "I'm a teapot");
}

}  // namespace
