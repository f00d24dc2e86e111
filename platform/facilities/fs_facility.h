#pragma once

#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// File access; only paths a scope allows.
class FsFacility final : public Facility {
 public:
  FsFacility() = default;
  [[nodiscard]] std::string_view word() const override { return "fs"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
};

}  // namespace tarvo::platform
