#pragma once

// What the platform layer takes from the program's configuration: its identity, its one window,
// where the page's files come from, the window's icon, the facilities' settings and the access
// policy. The configuration fills it once at start-up; it is read unchanged from then on.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/access/authority.h"
#include "platform/asset_lookup.h"
#include "platform/json.h"
#include "platform/window_settings.h"

namespace tarvo::platform {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the data and cache folders
};

// 32 x 32 RGBA, rows top to bottom; points at constant data of the program.
struct WindowIcon {
  const std::uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
};

struct AppRecords {
  AppIdentity identity;
  WindowSettings window;
  AssetLookup assets;
  WindowIcon default_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;  // none: the window uses default_icon
  // Settings by facility name, for the facilities and commands that have a section.
  std::map<std::string, Json> facility_settings;
  std::shared_ptr<const acl::AccessAuthority> authority;
};

}  // namespace tarvo::platform
