/*
 * Declares the window commands and splits them by effect through the two lists given to
 * pair_manifest. Each command gets an allow and a deny permission, while the default set takes in
 * the queries and a single command that changes a window. A command added to the first list alone
 * can be granted or denied by name but is not allowed by default.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

// Default names are the command names with dashes for underscores after "allow-", so
// is_always_on_top appears as "allow-is-always-on-top"; a misspelt one would not match its
// generated permission. internal_toggle_maximize and toggle_maximize are separate commands, and
// only the former is in the defaults. start_dragging is not there either, so a page that drags its
// window needs that grant in addition.
PermissionManifest window_manifest() {
  return pair_manifest(
      {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
       "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
       "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
       "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
       "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
       "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
       "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
       "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
       "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
       "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
       "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
       "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
       "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
      // Everything that only reports on windows and monitors, and the drag region's double-click.
      {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
       "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
       "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable",
       "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
       "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position",
       "allow-theme", "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
       "allow-internal-toggle-maximize"});
}

}  // namespace tarvo::acl
