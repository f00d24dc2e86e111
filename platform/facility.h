#pragma once

#include <string_view>

#include "platform/app_handle.h"
#include "platform/command_call.h"

namespace tarvo::platform {

// A set of host commands the page reaches as "plugin:<word>|<command>".
class Facility {
 public:
  virtual ~Facility() = default;
  [[nodiscard]] virtual std::string_view word() const = 0;
  // Runs an admitted call. Returns false, having answered nothing, when the facility has no
  // command of that name; the router then answers "Command <command> not found".
  virtual bool handle(std::string_view command, CommandCall& call, AppHandle& app) = 0;
  // Exit clean-up before the process ends or restarts (connections closed, files flushed).
  virtual void shutdown() {}
};

}  // namespace tarvo::platform
