#include "platform/facilities/shell_facility.h"

namespace tarvo::platform {

bool ShellFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

}  // namespace tarvo::platform
