#pragma once

#include <string_view>

#include "src/command_outcome.h"

namespace tarvo::launcher {

// Starts the program at `path` (a path, or a name looked up on PATH) with no arguments and
// answers null once it runs, or "launch failed: " and the reason. The program runs on its own:
// its input is at end, its output is read and thrown away, and it is reaped when it ends.
[[nodiscard]] host::Outcome launch_app(std::string_view path);

}  // namespace tarvo::launcher
