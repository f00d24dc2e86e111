#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "src/updates/installer.h"
#include "src/updates/pending_update.h"

namespace tarvo::updates {

inline constexpr char kInvalidBinaryText[] = "invalid updater binary format";
inline constexpr char kBinaryNotFoundText[] = "binary for the current target not found in the archive";

// What to start: on Windows a file and one parameter text for the shell, on Linux a program
// and its argument list (no shell in between).
struct LaunchRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;             // Linux: each passed as it is
  std::optional<std::string> windows_parameters;  // Windows: the joined parameter text
  std::filesystem::path folder;                   // the private folder the installer sits in
};

// Writes the package into a new private folder below `temp_root` and says how to start it.
// A package of no known kind writes nothing; a failure after the folder was made removes it.
[[nodiscard]] Expected<LaunchRequest> prepare_installer(const AvailableUpdate& update,
                                                        std::span<const std::uint8_t> bytes,
                                                        const std::vector<std::string>& forwarded,
                                                        const std::filesystem::path& temp_root);

// Starts an ELF installer directly: its arguments as given, input at its end, a session of
// its own and none of this process's other descriptors.
[[nodiscard]] Expected<void> spawn_installer(const LaunchRequest& request);

// Defined once per program variant: spawn_installer, or a test build's recorder.
[[nodiscard]] Expected<void> start_installer(const LaunchRequest& request);

}  // namespace tarvo::updates
