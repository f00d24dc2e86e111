#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::updates {

// What the package bytes are, by their first bytes, never by a name.
enum class PackageKind { zip, nsis, msi, elf };

enum class InstallMode { basic_ui, quiet, passive };

// The configuration's "installMode" text; "passive" for anything absent or unknown.
[[nodiscard]] InstallMode install_mode_from(std::optional<std::string_view> text);

// What one target platform looks up and runs.
struct TargetPlatform {
  std::vector<std::string> keys;                // manifest platform keys, in lookup order
  std::vector<PackageKind> kinds;               // package kinds tried in this order
  std::vector<std::string> archive_extensions;  // a ZIP's installer: its first top-level file with one of these
  bool archive_entry_is_elf = false;            // or: its first top-level ELF file
};

[[nodiscard]] const TargetPlatform& windows_platform();
[[nodiscard]] const TargetPlatform& linux_platform();
// The platform this program is built for.
[[nodiscard]] const TargetPlatform& build_platform();

// The first kind of `platform.kinds` whose magic bytes the package starts with.
[[nodiscard]] std::optional<PackageKind> detect_package_kind(std::span<const std::uint8_t> bytes,
                                                             const TargetPlatform& platform);

// Windows command-line quoting of one forwarded argument for an NSIS installer.
[[nodiscard]] std::string quote_nsis_argument(std::string_view argument);
// One forwarded argument inside msiexec's LAUNCHAPPARGS="...".
[[nodiscard]] std::string quote_msi_argument(std::string_view argument);

[[nodiscard]] std::vector<std::string> nsis_parameters(InstallMode mode, const std::vector<std::string>& forwarded,
                                                       const std::vector<std::string>& installer_args);
[[nodiscard]] std::vector<std::string> msi_parameters(std::string_view package_path, InstallMode mode,
                                                      const std::vector<std::string>& forwarded,
                                                      const std::vector<std::string>& installer_args);
[[nodiscard]] std::string join_parameters(const std::vector<std::string>& parameters);

// "Tarvo-0.2.9-updater-" (mkdtemp adds six random characters).
[[nodiscard]] std::string temp_folder_prefix(std::string_view package_name, std::string_view version);
// "Tarvo-0.2.9-installer" and ".exe", ".msi" or nothing for an ELF installer.
[[nodiscard]] std::string installer_file_name(std::string_view package_name, std::string_view version,
                                              PackageKind kind);
// msiexec from SYSTEMROOT when it is set and valid text, else by name.
[[nodiscard]] std::string msiexec_path(const char* systemroot);

}  // namespace tarvo::updates
