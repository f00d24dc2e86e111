#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::platform {
namespace {

TEST(Utf8, StrictCheckAndReplacementAgreeOnEveryForm) {
  struct Case {
    std::string what;
    std::string bytes;
    bool valid;
    std::string replaced;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"ascii", "abc", true, "abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9D", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9D"},
      {"lone continuation", "a\x80z", false, "a" + bad + "z"},
      {"overlong two-byte slash", "\xC0\xAF", false, bad + bad},
      {"overlong three-byte", "\xE0\x80\xAF", false, bad + bad + bad},
      {"surrogate", "\xED\xA0\x80", false, bad + bad + bad},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, bad + bad + bad + bad},
      {"cut short at the end", "ok\xE2\x82", false, "ok" + bad + bad},
      {"largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
    EXPECT_EQ(replace_invalid_utf8(c.bytes), c.replaced) << c.what;
    EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(c.bytes))) << c.what;
  }
}

}  // namespace
}  // namespace tarvo::platform
