#include "platform/facilities/sql_facility.h"

namespace tarvo::platform {

struct SqlFacility::Registry {};

SqlFacility::SqlFacility() : registry_(std::make_unique<Registry>()) {}
SqlFacility::~SqlFacility() = default;

bool SqlFacility::handle(std::string_view, CommandCall&, AppHandle&) { return false; }

void SqlFacility::shutdown() {}

}  // namespace tarvo::platform
