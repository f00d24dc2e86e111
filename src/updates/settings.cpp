/*
 * Gathers what an updater needs from the build values and the application's records, then checks
 * it before use. updater_settings reports no failure, and a configuration text of the wrong type
 * counts as missing. build_updater checks the manifest URL and the program's own path, and hands
 * the settings back unchanged.
 */
#include "src/updates/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/app_records.h"
#include "src/updates/url.h"

namespace tarvo::updates {

namespace {

// A missing key, a wrong type and a parent that is no object all answer none, so callers need no
// checks of their own.
std::optional<std::string> text_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

UpdaterSettings updater_settings(const platform::AppRecords& records, const BuildValues& build) {
  UpdaterSettings out;
  out.manifest_url = build.manifest_url;
  out.current_version = records.identity.version;
  out.package_name = records.identity.product_name;
  // Only borrowed: the settings hold a pointer to what build_platform() refers to.
  out.platform = &build_platform();
  out.transport.ca_file = build.ca_file;
  out.transport.idle_seconds = build.idle_seconds;
  out.transport.min_bytes_per_second = build.min_bytes_per_second;
  out.manifest_seconds = build.manifest_seconds;
  out.transport.max_bytes = build.max_bytes;
  out.manifest_max_bytes = build.manifest_max_bytes;
  out.transport.user_agent = "tarvo-updater/" + records.identity.version;
  Json section = Json::object();
  if (auto it = records.facility_settings.find("updater"); it != records.facility_settings.end()) section = it->second;
  // A key fixed by the build wins over a configured one; with neither, the key is left empty.
  out.public_key = build.public_key ? *build.public_key : text_at(section, "pubkey").value_or("");
  const Json windows = section.is_object() && section.contains("windows") ? section["windows"] : Json();
  out.install_mode = install_mode_from(text_at(windows, "installMode"));
  if (windows.is_object() && windows.contains("installerArgs") && windows["installerArgs"].is_array())
    for (const auto& arg : windows["installerArgs"])
      if (arg.is_string()) out.installer_args.push_back(arg.get<std::string>());
  return out;
}

Expected<UpdaterSettings> build_updater(UpdaterSettings settings) {
  auto scheme = check_url(settings.manifest_url);
  if (!scheme) return failure("invalid UPDATE_MANIFEST_URL: " + scheme.error());
  // An exact comparison is enough because check_url answers in lower case.
  if (*scheme != "https") return failure("The configured updater endpoint must use a secure protocol like `https`.");
  std::error_code error;
  // The error_code form reports a failure instead of throwing. The path is only checked, not kept.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return failure(error.message());
  if (!self.has_parent_path()) return failure("Failed to determine updater package extract path.");
  return settings;
}

}  // namespace tarvo::updates
