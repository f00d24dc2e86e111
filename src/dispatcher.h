#pragma once

#include "platform/app_handle.h"
#include "platform/command_call.h"

namespace tarvo::host {

// The program's own commands: answers read_catalog and updater_configured at once and starts
// launch_app and the three update commands as tasks. Returns false, having answered nothing,
// for any other name; the router then answers "Command <name> not found".
bool dispatch_command(platform::CommandCall call, platform::AppHandle& app);

}  // namespace tarvo::host
