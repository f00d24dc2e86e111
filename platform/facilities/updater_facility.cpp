#include "platform/facilities/updater_facility.h"

#include <array>

namespace tarvo::platform {

bool UpdaterFacility::handle(std::string_view command, CommandCall& call, AppHandle&) {
  // The grant admits these, but updates run through the program's own update commands; the
  // facility answers plainly instead of leaving the page with "not found".
  static constexpr std::array<std::string_view, 4> kAdmitted{"check", "download", "download_and_install", "install"};
  for (auto name : kAdmitted) {
    if (name == command) {
      call.resolver.reject("updater " + std::string(command) + " is not available: updates run through the program's own update commands");
      return true;
    }
  }
  return false;
}

}  // namespace tarvo::platform
