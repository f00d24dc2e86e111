#pragma once

#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// Running programs and opening things; only what a scope names.
class ShellFacility final : public Facility {
 public:
  ShellFacility() = default;
  [[nodiscard]] std::string_view word() const override { return "shell"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
};

}  // namespace tarvo::platform
