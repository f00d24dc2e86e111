/*
 * Runs choose_navigation over a table of addresses, some clicked and some not, and compares the
 * choice made for each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/navigation_policy.h"

namespace tarvo::platform {
namespace {

TEST(NavigationPolicyTest, OnlyLocalPagesLoadAndOnlyClickedWebLinksGoToTheBrowser) {
  using enum NavigationChoice;
  struct Case {
    std::string url;
    bool clicked;
    NavigationChoice choice;
  };
  // The same web address goes to the browser when clicked and is refused when not. Scheme and host
  // match in upper case too. A web address without a host is refused even when clicked, and about:
  // pages load by name, so about:config is refused.
  const std::vector<Case> cases{
      {"tarvo://localhost/", false, load},
      {"tarvo://LOCALHOST/index.html#x", true, load},
      {"about:blank", false, load},
      {"about:srcdoc", false, load},
      {"https://example.com/", true, open_in_browser},
      {"HTTP://127.0.0.1:3001/x", true, open_in_browser},
      {"https://example.com/", false, refuse},
      {"http://localhost/", false, refuse},
      {"tarvo://elsewhere/", true, refuse},
      {"file:///etc/passwd", true, refuse},
      {"data:text/html,hi", true, refuse},
      {"javascript:alert(1)", true, refuse},
      {"ftp://example.com/", true, refuse},
      {"https:///no-host", true, refuse},
      {"about:config", false, refuse},
      {"", true, refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_navigation({c.url, c.clicked}), c.choice) << c.url << (c.clicked ? " clicked" : "");
}

}  // namespace
}  // namespace tarvo::platform
