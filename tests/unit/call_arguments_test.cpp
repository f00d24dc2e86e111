/*
 * Checks how decode_arguments turns the text of a call into JSON or into one of two refusals, too
 * deep or not JSON. Helpers build texts of an exact depth, refusal_of reduces each result to its
 * error text or to none, and the tests compare that with the expected message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/call_arguments.h"

namespace tarvo::platform {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth, const std::string& leaf = "0") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  return text + leaf + std::string(depth, '}');
}

// The number is spelled out here while the cases below use kMaxArgumentNesting, so a changed bound
// needs this text changed as well.
const std::string kTooDeep = "invalid args: the arguments are nested deeper than 128 levels";

// The text a call is rejected with, or none when its arguments decode.
std::optional<std::string> refusal_of(const Expected<Json>& decoded) {
  if (decoded) return std::nullopt;
  return decoded.error();
}

TEST(CallArgumentsTest, NestingUpToTheBoundIsReadAndPastItIsRefusedUnread) {
  struct Case {
    std::string name;
    std::string text;
    bool refused;
  };
  const std::vector<Case> cases{
      {"arrays at the bound", nested_arrays(kMaxArgumentNesting), false},
      {"objects at the bound", nested_objects(kMaxArgumentNesting), false},
      {"one past the bound", nested_arrays(kMaxArgumentNesting + 1), true},
      {"sql values far past it", R"({"db":"sqlite:/x.db","query":"SELECT ?","values":)" + nested_arrays(60000) + "}",
       true},
      {"an event payload far past it", R"({"event":"e","payload":)" + nested_objects(60000) + "}", true},
      // Unclosed, as a cut-off text would be: refused for depth before the parser sees it.
      {"unclosed and deep", std::string(100000, '['), true},
  };
  for (const auto& c : cases) {
    const Expected<Json> out = decode_arguments(c.text);
    if (c.refused) {
      EXPECT_EQ(refusal_of(out), kTooDeep) << c.name;
    } else {
      // The error is streamed only when the expectation fails, which is when there is an error to
      // read.
      EXPECT_FALSE(refusal_of(out)) << c.name << ": " << out.error();
      EXPECT_FALSE(out->is_discarded()) << c.name;
    }
  }
}

TEST(CallArgumentsTest, BracketsInsideTextsDoNotCountAsNesting) {
  // A thousand unclosed brackets would pass the bound at once if counted. The second text fails a
  // scan that ends the string at an escaped quote; the third fails one that takes the quote after
  // an escaped backslash for an escaped one, since it would then see b's brackets as outside a
  // string.
  const std::string many = std::string(500, '[') + std::string(500, '{');
  for (const std::string& text :
       {R"({"body":")" + many + R"("})", R"({"body":"\")" + many + R"(\\"})", R"({"a":"\\","b":")" + many + R"("})"}) {
    const Expected<Json> out = decode_arguments(text);
    EXPECT_FALSE(refusal_of(out)) << text.substr(0, 40);
    EXPECT_TRUE(out->is_object()) << text.substr(0, 40);
  }
  // A quote that an escape does not end keeps the brackets after it inside the text.
  EXPECT_EQ(refusal_of(decode_arguments(R"({"a":"x\"[[[","b":)" + nested_arrays(129) + "}")), kTooDeep);
}

TEST(CallArgumentsTest, TextThatIsNotJsonIsRefusedAsSuch) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nope"})
    EXPECT_EQ(refusal_of(decode_arguments(text)), "invalid args: the arguments are not JSON") << text;
  EXPECT_EQ(*decode_arguments(R"({"a":[1,{"b":null}]})"), Json::parse(R"({"a":[1,{"b":null}]})"));
}

}  // namespace
}  // namespace tarvo::platform
