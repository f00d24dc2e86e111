#pragma once

// Where the window may go. It is frameless, with no address bar and no way back: a page that
// took the whole window over could not be left. So the top level shows only the host's own
// pages; a web link the user follows opens in the desktop's browser instead.

#include <string_view>

#include "platform/local_page.h"

namespace tarvo::platform {

enum class NavigationChoice { load, open_in_browser, refuse };

struct NavigationRequest {
  std::string_view url;
  bool user_clicked = false;  // a link the user clicked, not a script, a redirect or a program
};

[[nodiscard]] inline bool is_web_address(std::string_view url) {
  const auto [scheme, host] = local_page_detail::split_authority(url);
  return !host.empty() && (local_page_detail::equals_ascii_nocase(scheme, "http") ||
                           local_page_detail::equals_ascii_nocase(scheme, "https"));
}

// WebKit asks the same question for the window's page and for every frame in it, and cannot
// say which of the two it is; the program's pages frame nothing from elsewhere, so the answer
// is the same for both: nothing foreign loads anywhere in the window.
[[nodiscard]] inline NavigationChoice choose_navigation(const NavigationRequest& request) {
  if (is_local_page(request.url)) return NavigationChoice::load;
  // Empty documents a page makes for itself (a frame it fills, a new window's first page).
  if (request.url == "about:blank" || request.url == "about:srcdoc") return NavigationChoice::load;
  if (request.user_clicked && is_web_address(request.url)) return NavigationChoice::open_in_browser;
  return NavigationChoice::refuse;
}

}  // namespace tarvo::platform
