#include <memory>
#include <string>

#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

// The grant admits these, but updates run through the program's own update commands; the
// facility answers plainly instead of leaving the page with "not found".
Expected<void> not_available(CommandCall& call, AppHandle&) {
  return failure("updater " + call.command +
                 " is not available: updates run through the program's own update commands");
}

}  // namespace

std::unique_ptr<TableFacility> make_updater_facility() {
  return std::make_unique<TableFacility>("updater", CommandTable{
                                                        {"check", not_available},
                                                        {"download", not_available},
                                                        {"download_and_install", not_available},
                                                        {"install", not_available},
                                                    });
}

}  // namespace tarvo::platform
