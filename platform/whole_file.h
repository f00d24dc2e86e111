#pragma once

#include <filesystem>
#include <string>

#include "platform/expected.h"

namespace tarvo::platform {

// Every byte of the file at `path`, or the system's reason it could not be read ("Is a
// directory", "Permission denied", ...).
[[nodiscard]] Expected<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarvo::platform
