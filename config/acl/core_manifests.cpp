/*
 * Builds the manifests of the core group and of its app, event, path and resources members. Each
 * member passes its command names, then the permissions its default set grants; the group's own
 * manifest only refers to the members' defaults.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionManifest core_manifest() {
  // No permissions of its own: granting "core:default" stands for the nine built-in defaults.
  PermissionManifest manifest;
  // These names repeat the "core:" keys used in build_catalogue, so a renamed key has to change in
  // both places.
  manifest.default_set =
      default_set({"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                   "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                   "core:tray:default"});
  return manifest;
}

PermissionManifest app_manifest() {
  // Commands are spelled with underscores and permissions with hyphens: "bundle_type" is granted
  // by "allow-bundle-type". Seven commands, such as app_hide and remove_data_store, are left out
  // of the default and need a grant of their own.
  return pair_manifest(
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
       "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
       "supports_multiple_windows", "toolkit_version", "version"},
      {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
       "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
}

PermissionManifest event_manifest() {
  return pair_manifest({"emit", "emit_to", "listen", "unlisten"},
                       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
}

PermissionManifest path_manifest() {
  return pair_manifest({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                        "resolve_directory"},
                       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                        "allow-extname", "allow-basename", "allow-is-absolute"});
}

PermissionManifest resources_manifest() { return pair_manifest({"close"}, {"allow-close"}); }

}  // namespace tarvo::acl
