#pragma once

// The host's whole configuration, compiled in. build_context assembles it once, on the
// configuration thread; platform_records hands the platform layer the part it runs on.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_store.h"
#include "config/package_identity.h"
#include "config/version.h"
#include "platform/access/authority.h"
#include "platform/app_records.h"
#include "platform/json.h"
#include "platform/window_settings.h"

namespace tarvo::config {

struct SecuritySettings {
  std::optional<std::string> csp;      // none: the serving layer adds no policy to any page
  std::optional<std::string> dev_csp;  // none
  bool dangerous_disable_asset_csp_modification = false;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::string pattern = "brownfield";          // pages talk to the host directly
  std::vector<std::string> capabilities;       // empty: the grant is compiled in instead
  std::map<std::string, std::string> headers;  // none
};

// A URL kept parsed, as the build settings hold the development server's address.
struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct BuildSettings {
  Url dev_url;
  std::string frontend_dist = "../dist";
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct BundleSettings {
  bool active = true;
  std::string targets = "all";  // every kind the packager offers for the platform
  bool create_updater_artifacts = false;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> resources;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> license_file;
  std::optional<std::string> category;
  std::optional<std::string> file_associations;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::string> external_bin;
  bool use_local_tools_dir = false;
  // The per-platform sections keep the packager's defaults and are not modelled here.
};

struct AppConfig {
  // Identity.
  std::optional<std::string> schema;
  std::string product_name = "Tarvo";
  std::optional<std::string> main_binary_name;
  std::string version = kVersion;
  std::string identifier = "com.tarvosoft.app";

  // Application settings. The program has exactly one window; it is held as that one record.
  platform::WindowSettings window;
  SecuritySettings security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_bridge = false;  // the web UI carries its own client of the bridge
  bool enable_gtk_app_id = false;

  BuildSettings build;
  BundleSettings bundle;

  // Facility settings by facility name; only "updater" has a section.
  std::map<std::string, Json> plugins;
};

struct AppContext {
  AppConfig config;
  AssetStore assets;
  platform::WindowIcon default_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;  // none: the window uses default_icon
  PackageIdentity package;
  std::string pattern = "brownfield";
  std::shared_ptr<const acl::AccessAuthority> authority;
  std::optional<std::string> plugin_global_scripts;  // none
};

// Builds the whole configuration; runs on the configuration thread. Throws on failure.
AppContext build_context(AssetStore assets);

// The part of the configuration the platform layer runs on; the asset lookup serves `context.assets`.
platform::AppRecords platform_records(const AppContext& context);

}  // namespace tarvo::config
