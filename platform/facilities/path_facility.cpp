#include "platform/facilities/path_facility.h"

namespace tarvo::platform {

bool PathFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
