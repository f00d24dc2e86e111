#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "src/updates/http_client.h"
#include "src/updates/installer.h"

namespace tarvo::platform {
struct AppRecords;
}

namespace tarvo::updates {

// What the build fixes about updating: where the manifest is, whom to trust, how long a
// request may idle in any phase, how long the manifest may take, how slowly a package may come
// and how large a manifest and a package may be.
struct BuildValues {
  std::string manifest_url;
  std::string ca_file;                    // empty: the system's trust store
  std::optional<std::string> public_key;  // none: the configuration's key
  long idle_seconds = 60;
  long manifest_seconds = 30;  // the whole manifest request: it is at most manifest_max_bytes
  // The package's floor, averaged over idle_seconds: a package of hundreds of megabytes has no
  // deadline that suits every line, but one that comes slower than this never ends.
  long min_bytes_per_second = 1024;
  std::uint64_t max_bytes = 512ULL * 1024 * 1024;
  std::uint64_t manifest_max_bytes = 1024 * 1024;  // a manifest is a few lines; its notes go to the page
};

// Defined once per program variant: the shipped values, or a test rig's.
[[nodiscard]] BuildValues build_values();

// Everything an updater carries from the configuration and the build.
struct UpdaterSettings {
  std::string manifest_url;
  std::string public_key;  // Base64 of a minisign public-key file
  Transport transport;     // of the package
  std::uint64_t manifest_max_bytes = 1024 * 1024;
  long manifest_seconds = 30;
  std::string current_version;
  std::string package_name;
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
  const TargetPlatform* platform = nullptr;
};

[[nodiscard]] UpdaterSettings updater_settings(const platform::AppRecords& records, const BuildValues& build);

// The updater for one check: refuses a manifest URL that is no URL or not https, and a
// program whose own path cannot be read.
[[nodiscard]] Expected<UpdaterSettings> build_updater(UpdaterSettings settings);

}  // namespace tarvo::updates
