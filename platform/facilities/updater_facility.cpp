#include "platform/facilities/updater_facility.h"

namespace tarvo::platform {

bool UpdaterFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
