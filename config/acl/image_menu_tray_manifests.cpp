/*
 * Describes the image, menu and tray commands as data for pair_manifest: the first list yields an
 * allow and a deny permission per command, the second names the default members. In these three
 * manifests the defaults cover the whole command list. The two lists are independent, so a new
 * command stays out of the default set until its "allow-" name is added as well.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionManifest image_manifest() {
  return pair_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
}

// Commands stand in byte order, the defaults in an order of their own; compare them by name, not
// by position.
PermissionManifest menu_manifest() {
  return pair_manifest(
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
       "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
       "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
       "text"},
      {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
       "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
       "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
       "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
       "allow-is-checked", "allow-set-checked", "allow-set-icon"});
}

PermissionManifest tray_manifest() {
  return pair_manifest(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
       "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
      {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
       "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
       "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"});
}

}  // namespace tarvo::acl
