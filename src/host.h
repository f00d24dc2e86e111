#pragma once

#include <string>
#include <vector>

namespace tarvo::host {

// The host's start routine: sets the application up, builds the configuration on its own
// thread, opens the window and runs its loop until the process ends. Returns only on a failed
// start-up, with the exit code 101 after one line on standard error.
int run_host(std::vector<std::string> start_args);

}  // namespace tarvo::host
