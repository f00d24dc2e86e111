#include "platform/facilities/app_facility.h"

#include <utility>

#include "config/app_context.h"

#ifndef TARVO_WEBKIT_VERSION
#define TARVO_WEBKIT_VERSION "unknown"
#endif

namespace tarvo::platform {

AppFacility::AppFacility() : AppFacility(TARVO_WEBKIT_VERSION) {}
AppFacility::AppFacility(std::string toolkit_version) : toolkit_version_(std::move(toolkit_version)) {}

bool AppFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  const config::AppConfig& config = app.context().config;
  if (command == "version") {
    call.resolver.resolve(config.version);
  } else if (command == "name") {
    call.resolver.resolve(config.product_name);
  } else if (command == "identifier") {
    call.resolver.resolve(config.identifier);
  } else if (command == "toolkit_version") {
    call.resolver.resolve(toolkit_version_);
  } else if (command == "supports_multiple_windows") {
    call.resolver.resolve(true);
  } else if (command == "bundle_type") {
    // The program is not told which package format installed it, so it names none.
    call.resolver.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace tarvo::platform
