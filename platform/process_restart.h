#pragma once

#include <string>
#include <vector>

namespace tarvo::platform {

// The file a restart executes: argv[0] made absolute when it is a path, else the file the
// system started. Taken at start, before anything can change the folder or the file.
[[nodiscard]] std::string program_path_as_started(const std::vector<std::string>& start_args);

// Marks every open descriptor above the standard three close-on-exec, just before the process
// replaces itself.
void close_on_exec_all();

}  // namespace tarvo::platform
