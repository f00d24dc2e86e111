#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/access/authority.h"
#include "platform/app_handle.h"
#include "platform/command_call.h"
#include "platform/facility.h"

namespace tarvo::platform {

// The program's own-command dispatcher: takes the call, answers through its resolver and
// returns true, or returns false having answered nothing.
using Dispatcher = std::function<bool(CommandCall, AppHandle&)>;

// The access decision for one call; in the running program it asks the AccessAuthority.
using AccessDecider = std::function<acl::Decision(std::string_view name, std::string_view window_label,
                                                  std::string_view webview_label, const acl::CallOrigin& origin)>;

// Takes one call of the bridge from the page to whoever answers it. Pure: it touches no
// window, so it is the same for every backend.
class CallRouter {
 public:
  CallRouter(AccessDecider decide, std::vector<Facility*> facilities, Dispatcher dispatcher);

  // Answers refused and unroutable calls itself; everything else answers through the
  // facility or the dispatcher that took the call.
  void route(CommandCall call, AppHandle& app) const;

 private:
  [[nodiscard]] Facility* find(std::string_view word) const;

  AccessDecider decide_;
  std::vector<Facility*> facilities_;
  Dispatcher dispatcher_;
};

}  // namespace tarvo::platform
