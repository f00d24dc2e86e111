#include "platform/facilities/fs_facility.h"

namespace tarvo::platform {

bool FsFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
