#include "platform/facilities/app_facility.h"

#include <utility>

#ifndef TARVO_WEBKIT_VERSION
#define TARVO_WEBKIT_VERSION "unknown"
#endif

namespace tarvo::platform {

AppFacility::AppFacility() : AppFacility(TARVO_WEBKIT_VERSION) {}
AppFacility::AppFacility(std::string toolkit_version) : toolkit_version_(std::move(toolkit_version)) {}

bool AppFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
