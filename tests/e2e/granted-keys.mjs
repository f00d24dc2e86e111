// The facility commands a local page in the window "main" may call, as the access policy grants them.
// The fuzz run uses it to tell which names must be refused outright.

const GRANTED = {
  app: "bundle_type identifier name register_listener remove_listener supports_multiple_windows toolkit_version version",
  event: "emit emit_to listen unlisten",
  fs: "exists mkdir read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next scope-app-index scope-app-recursive",
  image: "from_bytes from_path new rgba size",
  menu:
    "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at set_accelerator " +
    "set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp set_checked " +
    "set_enabled set_icon set_text text",
  path: "basename dirname extname is_absolute join normalize resolve resolve_directory",
  process: "restart",
  resources: "close",
  shell: "execute spawn",
  sql: "close execute load select",
  tray:
    "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu " +
    "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
  updater: "check download download_and_install install",
  voice: "join leave list_inputs pick_input set_microphone",
  webview: "get_all_webviews internal_toggle_devtools webview_position webview_size",
  window:
    "activity_name available_monitors close current_monitor cursor_position get_all_windows inner_position " +
    "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused " +
    "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible minimize " +
    "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier start_dragging " +
    "theme title toggle_maximize",
};

export const grantedKeys = new Set(
  Object.entries(GRANTED).flatMap(([word, names]) => names.split(" ").map((n) => `plugin:${word}|${n}`)),
);

export const OWN_COMMANDS = [
  "launch_app",
  "read_catalog",
  "check_for_update",
  "updater_configured",
  "install_pending_update",
  "download_pending_update",
];
