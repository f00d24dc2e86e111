#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/updates/url.h"

namespace {

using tarvo::updates::resolve_redirect;

TEST(RedirectTarget, ResolvesAgainstTheAddressThatGaveTheRedirectAndKeepsWhatItCarries) {
  const std::string base = "http://pictures.example:8080/a/b.png?x=1";
  struct Case {
    std::string location;
    std::string target;  // empty: not an address at all
  };
  const std::vector<Case> cases = {
      {"/c.png", "http://pictures.example:8080/c.png"},
      {"c.png", "http://pictures.example:8080/a/c.png"},
      {"../c.png?y=2", "http://pictures.example:8080/c.png?y=2"},
      {"?y=2", "http://pictures.example:8080/a/b.png?y=2"},
      {"//other.example/c.png", "http://other.example/c.png"},
      {"https://other.example/c.png", "https://other.example/c.png"},
      // What the check after it must see: credentials, however the address is written.
      {"//user:secret@other.example/c.png", "http://user:secret@other.example/c.png"},
      {"HTTPS://user@other.example/c.png", "https://user@other.example/c.png"},
      // Spaces are sent encoded, as the client sends them when it follows.
      {"/a b.png", "http://pictures.example:8080/a%20b.png"},
      {"mailto:someone@example.test", ""},
      {std::string("/a\0b.png", 8), ""},
  };
  for (const auto& c : cases) {
    const auto target = resolve_redirect(base, c.location);
    if (c.target.empty()) {
      EXPECT_FALSE(target.has_value()) << c.location << " -> " << *target;
    } else if (!target) {
      ADD_FAILURE() << c.location << ": " << target.error();
    } else {
      EXPECT_EQ(*target, c.target) << c.location;
    }
  }
}

}  // namespace
