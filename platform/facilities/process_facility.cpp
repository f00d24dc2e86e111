#include "platform/facilities/process_facility.h"

namespace tarvo::platform {

bool ProcessFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
