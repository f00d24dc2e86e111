#pragma once

#include <string>
#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// Facts about the application: name, version, identifier and the web engine's version.
class AppFacility final : public Facility {
 public:
  // The engine version the program was built against.
  AppFacility();
  // The engine version the running program reports (the window layer knows it at run time).
  explicit AppFacility(std::string toolkit_version);

  [[nodiscard]] std::string_view word() const override { return "app"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;

 private:
  std::string toolkit_version_;
};

}  // namespace tarvo::platform
