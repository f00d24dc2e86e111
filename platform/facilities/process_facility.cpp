#include <limits>
#include <memory>

#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

Expected<void> exit(CommandCall& call, AppHandle& app) {
  const auto code = require_arg<long long>(call, "code");
  if (!code) return failure(code.error());
  if (*code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max())
    return invalid_arg(call, "code", "exit code out of range");
  app.exit(static_cast<int>(*code));
  call.resolver.resolve(nullptr);  // reached only if the exit is carried out later
  return {};
}

Expected<void> restart(CommandCall& call, AppHandle& app) {
  app.restart();
  call.resolver.resolve(nullptr);
  return {};
}

}  // namespace

std::unique_ptr<TableFacility> make_process_facility() {
  return std::make_unique<TableFacility>("process", CommandTable{
                                                        {"exit", exit},
                                                        {"restart", restart},
                                                    });
}

}  // namespace tarvo::platform
