#include "platform/facilities/process_facility.h"

#include <limits>

namespace tarvo::platform {

bool ProcessFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  if (command == "exit") {
    auto code = get_arg<long long>(call, command, "code");
    if (!code) {
      call.resolver.reject(code.error);
    } else if (*code.value < std::numeric_limits<int>::min() || *code.value > std::numeric_limits<int>::max()) {
      call.resolver.reject(invalid_args_text("code", command, "exit code out of range"));
    } else {
      app.exit(static_cast<int>(*code.value));
      call.resolver.resolve(nullptr);  // reached only if the exit is carried out later
    }
  } else if (command == "restart") {
    app.restart();
    call.resolver.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace tarvo::platform
