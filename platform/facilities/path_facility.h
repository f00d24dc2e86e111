#pragma once

#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// POSIX path arithmetic and the base folders of the desktop.
class PathFacility final : public Facility {
 public:
  PathFacility() = default;
  [[nodiscard]] std::string_view word() const override { return "path"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
};

}  // namespace tarvo::platform
