/*
 * Assembles the permission catalogue by running one manifest builder per facility and filing each
 * result under that facility's key, and derives from such a key the word that page calls use.
 */
#include "config/acl/catalogue.h"

#include <utility>

#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  const std::pair<const char*, PermissionManifest (*)()> manifests[] = {
      {"core", core_manifest},
      {"core:app", app_manifest},
      {"core:event", event_manifest},
      {"core:image", image_manifest},
      {"core:menu", menu_manifest},
      {"core:path", path_manifest},
      {"core:resources", resources_manifest},
      {"core:tray", tray_manifest},
      {"core:webview", webview_manifest},
      {"core:window", window_manifest},
      {"fs", fs_manifest},
      {"process", process_manifest},
      {"shell", shell_manifest},
      {"sql", sql_manifest},
      {"updater", updater_manifest},
  };
  // The table's keys are all different, so no row competes with another for its place.
  for (const auto& [key, build] : manifests) (void)insert_displacing(catalogue, key, build());
  return catalogue;
}

std::string facility_word(std::string_view facility_key) {
  constexpr std::string_view core_prefix = "core:";
  // Only a leading "core:" is dropped; plain "core" has no colon and comes back unchanged.
  if (facility_key.starts_with(core_prefix)) facility_key.remove_prefix(core_prefix.size());
  return std::string(facility_key);
}

}  // namespace tarvo::acl
