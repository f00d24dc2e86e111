#pragma once

#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// Ending or restarting the program.
class ProcessFacility final : public Facility {
 public:
  ProcessFacility() = default;
  [[nodiscard]] std::string_view word() const override { return "process"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
};

}  // namespace tarvo::platform
