/*
 * Writes the program's grant as a fixed table and turns it into the lookup form that
 * AccessAuthority decides from. Each row names a facility and its commands; compiled_grant joins
 * them into keys such as "plugin:sql|load" and gives each key its admitting entries. The grant is
 * not computed from the manifests, so a change to a manifest alone alters no decision: the table
 * here has to change as well.
 */
#include "config/permissions/program_grant.h"

#include <cstddef>

#include "config/permissions/permission_manifests.h"

namespace tarvo::acl {
namespace {

struct GrantedCommand {
  std::string_view name;
  // Becomes the number of identical entries stored under the key. An admitted call receives all of
  // them, so "close" of "sql" with 4 yields four entries.
  std::size_t entries = 1;  // several granted permissions may allow the same command
};

// The views point at string literals, which outlive the table.
struct GrantedFacility {
  std::string_view word;
  std::vector<GrantedCommand> commands;
};

// Every key admits the window "main" on local pages only.
const std::vector<GrantedFacility>& granted_facilities() {
  // Built once, on the first call, and shared from then on. Row order has no effect, because the
  // rows end up in a map. The "fs" row is the union of the commands in create-app-specific-dirs
  // and read-app-specific-dirs-recursive, the two allowing members of that manifest's default set,
  // which is why two "scope-app-" names appear among the commands.
  static const std::vector<GrantedFacility> table = {
      {"app",
       {{"bundle_type"},
        {"identifier"},
        {"name"},
        {"register_listener"},
        {"remove_listener"},
        {"supports_multiple_windows"},
        {"toolkit_version"},
        {"version"}}},
      {"event", {{"emit"}, {"emit_to"}, {"listen"}, {"unlisten"}}},
      {"fs",
       {{"exists"},
        {"mkdir"},
        {"read_dir"},
        {"read_file"},
        {"read_text_file"},
        {"read_text_file_lines"},
        {"read_text_file_lines_next"},
        {"scope-app-index"},
        {"scope-app-recursive"}}},
      {"image", {{"from_bytes"}, {"from_path"}, {"new"}, {"rgba"}, {"size"}}},
      {"menu",
       {{"append"},
        {"create_default"},
        {"get"},
        {"insert"},
        {"is_checked"},
        {"is_enabled"},
        {"items"},
        {"new"},
        {"popup"},
        {"prepend"},
        {"remove"},
        {"remove_at"},
        {"set_accelerator"},
        {"set_as_app_menu"},
        {"set_as_help_menu_for_nsapp"},
        {"set_as_window_menu"},
        {"set_as_windows_menu_for_nsapp"},
        {"set_checked"},
        {"set_enabled"},
        {"set_icon"},
        {"set_text"},
        {"text"}}},
      {"path",
       {{"basename"},
        {"dirname"},
        {"extname"},
        {"is_absolute"},
        {"join"},
        {"normalize"},
        {"resolve"},
        {"resolve_directory"}}},
      {"process", {{"restart"}}},
      {"resources", {{"close"}}},
      {"shell", {{"execute"}, {"spawn"}}},
      {"sql", {{"close", 4}, {"execute", 2}, {"load", 4}, {"select", 4}}},
      {"tray",
       {{"get_by_id"},
        {"new"},
        {"remove_by_id"},
        {"set_icon"},
        {"set_icon_as_template"},
        {"set_icon_with_as_template"},
        {"set_menu"},
        {"set_show_menu_on_left_click"},
        {"set_temp_dir_path"},
        {"set_title"},
        {"set_tooltip"},
        {"set_visible"}}},
      {"updater", {{"check"}, {"download"}, {"download_and_install"}, {"install"}}},
      {"voice", {{"join"}, {"leave"}, {"list_inputs"}, {"pick_input"}, {"set_microphone"}}},
      {"webview", {{"get_all_webviews"}, {"internal_toggle_devtools"}, {"webview_position"}, {"webview_size"}}},
      {"window",
       {{"activity_name"},
        {"available_monitors"},
        {"close"},
        {"current_monitor"},
        {"cursor_position"},
        {"get_all_windows"},
        {"inner_position"},
        {"inner_size"},
        {"internal_toggle_maximize"},
        {"is_always_on_top"},
        {"is_closable"},
        {"is_decorated"},
        {"is_enabled"},
        {"is_focused"},
        {"is_fullscreen"},
        {"is_maximizable"},
        {"is_maximized", 2},
        {"is_minimizable"},
        {"is_minimized"},
        {"is_resizable"},
        {"is_visible"},
        {"minimize"},
        {"monitor_from_point"},
        {"outer_position"},
        {"outer_size"},
        {"primary_monitor"},
        {"scale_factor"},
        {"scene_identifier"},
        {"start_dragging"},
        {"theme"},
        {"title"},
        {"toggle_maximize"}}},
  };
  return table;
}

}  // namespace

PermissionGrant compiled_grant() {
  PermissionGrant grant;
  // Without a scope reference, these entries add nothing to command_scopes. The webview list is
  // empty, so a match depends on the window label alone.
  const AllowedCommand main_window_local{CommandOrigin::local(), {LabelPattern("main")}, {}, std::nullopt};
  for (const auto& facility : granted_facilities()) {
    for (const auto& command : facility.commands) {
      // The key must equal the full name a call arrives with, since decide looks that name up
      // before splitting it.
      std::string key = "plugin:";
      key.append(facility.word).append("|").append(command.name);
      // Assignment replaces rather than appends: listing a command twice in one facility would
      // keep only the last row's entries. Repeated grants therefore go into the count, as with
      // "is_maximized", whose 2 gives two equal entries.
      grant.allow_table[std::move(key)] = std::vector<AllowedCommand>(command.entries, main_window_local);
    }
  }
  // Present but empty: the file-system facility has a scope of its own that permits no path.
  grant.facility_scopes.emplace("fs", ScopeLists{});
  return grant;
}

// Each call builds a separate authority with an empty cache of readings, so holders share readings
// only by sharing the returned pointer.
std::shared_ptr<const AccessAuthority> build_access_authority() {
  return std::make_shared<const AccessAuthority>(build_permission_manifests(), compiled_grant());
}

}  // namespace tarvo::acl
