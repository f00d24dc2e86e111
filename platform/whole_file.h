#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/expected.h"

namespace tarvo::platform {

// Every byte of the file at `path`, or the system's reason it could not be read ("Is a
// directory", "Permission denied", ...).
[[nodiscard]] Expected<std::string> read_whole_file(const std::filesystem::path& path);

// Like read_whole_file, for a file the caller's thread must not wait on: only a regular file of
// at most `max_bytes` is read ("not a regular file", "the file is larger than N MiB"); a FIFO or a
// device is refused without being waited for.
[[nodiscard]] Expected<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tarvo::platform
