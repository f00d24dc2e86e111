#include "platform/call_router.h"

#include <exception>
#include <string>
#include <utility>

namespace tarvo::platform {

namespace {

std::string not_found(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

}  // namespace

CallRouter::CallRouter(AccessDecider decide, std::vector<Facility*> facilities, Dispatcher dispatcher)
    : decide_(std::move(decide)), facilities_(std::move(facilities)), dispatcher_(std::move(dispatcher)) {}

Facility* CallRouter::find(std::string_view word) const {
  for (Facility* facility : facilities_)
    if (facility->word() == word) return facility;
  return nullptr;
}

void CallRouter::route(CommandCall call, AppHandle& app) const {
  // Copies share the answer state, so this one still answers after the call has moved on.
  const Resolver resolver = call.resolver;
  const acl::CallOrigin origin = acl::CallOrigin::classify(call.page_url);
  acl::Decision decision = decide_(call.name, call.window_label, call.webview_label, origin);

  // A body that throws must not take the window's event loop down with it; its text is the
  // caller's answer, as for any other failure.
  try {
    switch (decision.route) {
      case acl::Decision::Route::refused:
        resolver.reject(decision.refusal);
        return;
      case acl::Decision::Route::facility: {
        Facility* facility = find(decision.facility_word);
        if (!facility) {
          resolver.reject("plugin " + decision.facility_word + " not found");
          return;
        }
        call.entries = std::move(decision.entries);
        if (!facility->handle(decision.command, call, app)) resolver.reject(not_found(decision.command));
        return;
      }
      case acl::Decision::Route::own_command: {
        const std::string name = call.name;
        if (!dispatcher_ || !dispatcher_(std::move(call), app)) resolver.reject(not_found(name));
        return;
      }
    }
    resolver.reject("Command " + call.name + " not allowed by ACL");
  } catch (const std::exception& e) {
    resolver.reject(e.what());
  } catch (...) {
    resolver.reject("command failed");
  }
}

}  // namespace tarvo::platform
