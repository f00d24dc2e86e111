#pragma once

#include "platform/app_handle.h"
#include "platform/command_call.h"
#include "platform/facility.h"

namespace tarvo::host {

// The program's own commands: read_catalog and updater_configured answer at once; launch_app and
// the three update commands run as tasks; picture_copy reads and decodes on the pictures' own threads.
[[nodiscard]] const platform::CommandTable& own_commands();

// Runs the own command the call names. Returns false, having answered nothing, for any other
// name; the router then answers "Command <name> not found".
bool dispatch_command(platform::CommandCall call, platform::AppHandle& app);

}  // namespace tarvo::host
