#pragma once

#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// Self-update commands the page does not use.
class UpdaterFacility final : public Facility {
 public:
  UpdaterFacility() = default;
  [[nodiscard]] std::string_view word() const override { return "updater"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
};

}  // namespace tarvo::platform
