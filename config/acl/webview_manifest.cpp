/*
 * Generates a permission pair for each webview command but by default allows only listing
 * webviews, reading their position and size, and the internal devtools toggle. Creating, closing,
 * moving or clearing data needs an explicit grant.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionManifest webview_manifest() {
  return pair_manifest(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
       "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
       "webview_hide", "webview_position", "webview_show", "webview_size"},
      {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"});
}

}  // namespace tarvo::acl
