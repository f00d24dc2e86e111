// Every facility's command table against the permission catalogue and the program's grant: a
// granted command with no handler, or a handler no permission can admit, shows up here
// instead of as "not found" in the window.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/permissions/program_grant.h"
#include "platform/access/authority.h"
#include "config/permissions/permission_manifests.h"
#include "platform/facilities/facilities.h"
#include "platform/gtk/gtk_window_facility.h"
#include "src/dispatcher.h"

namespace tarvo::platform {
namespace {

std::vector<std::unique_ptr<TableFacility>> every_facility() {
  std::vector<std::unique_ptr<TableFacility>> all;
  all.push_back(make_app_facility());
  all.push_back(make_path_facility());
  all.push_back(make_event_facility(std::make_shared<EventListeners>(), [](std::string) {}));
  // Building the table touches no window; only a call would.
  all.push_back(gtk::make_window_facility(nullptr, nullptr, config::WindowSettings{}));
  all.push_back(make_fs_facility());
  all.push_back(make_process_facility());
  all.push_back(make_shell_facility());
  all.push_back(make_sql_facility());
  all.push_back(make_updater_facility());
  all.push_back(make_voice_facility([] { return voice::VoiceBackend{}; }));
  return all;
}

// "<word>|<command>" for every command an "allow-" permission of the catalogue names.
std::set<std::string> catalogue_commands() {
  std::set<std::string> commands;
  for (const auto& [key, manifest] : acl::build_permission_manifests())
    for (const auto& [identifier, permission] : manifest.permissions)
      if (identifier.starts_with("allow-"))
        for (const auto& command : permission.allowed_commands)
          commands.insert(acl::facility_word(key) + "|" + command);
  return commands;
}

// "<word>|<command>" for every facility key the program's grant admits.
std::set<std::string> granted_commands() {
  std::set<std::string> granted;
  const std::string prefix = "plugin:";
  for (const auto& [key, entries] : acl::compiled_grant().allow_table) granted.insert(key.substr(prefix.size()));
  return granted;
}

std::set<std::string> handled_commands() {
  std::set<std::string> handled;
  for (const auto& facility : every_facility())
    for (const auto& row : facility->commands())
      handled.insert(std::string(facility->word()) + "|" + std::string(row.name));
  return handled;
}

TEST(CommandTables, EveryHandlerIsACommandAPermissionCanAdmit) {
  const auto known = catalogue_commands();
  for (const auto& command : handled_commands()) EXPECT_TRUE(known.contains(command)) << command;
}

TEST(CommandTables, EveryGrantedCommandHasAHandlerBarTheOnesAnsweredNotFound) {
  const auto known = catalogue_commands();
  const auto handled = handled_commands();
  std::set<std::string> unhandled;
  for (const auto& command : granted_commands())
    // The fs bundles' "scope-app-*" entries are granted keys but name no command.
    if (known.contains(command) && !handled.contains(command)) unhandled.insert(command);
  // Facilities the host does not build, and the listener and mobile-only window commands:
  // the page hears "not found" for these on purpose.
  std::set<std::string> expected = {"app|register_listener", "app|remove_listener", "window|activity_name",
                                    "window|scene_identifier"};
  for (const auto& command : granted_commands()) {
    const std::string word = command.substr(0, command.find('|'));
    if (word == "image" || word == "menu" || word == "resources" || word == "tray" || word == "webview")
      expected.insert(command);
  }
  EXPECT_EQ(unhandled, expected);
}

TEST(CommandTables, HandlersTheGrantDoesNotAdmitAreOnlyTheKnownFew) {
  const auto granted = granted_commands();
  std::set<std::string> ungranted;
  for (const auto& command : handled_commands())
    if (!granted.contains(command)) ungranted.insert(command);
  // Kept so that a grant naming them finds a plain answer, not "not found".
  EXPECT_EQ(ungranted, (std::set<std::string>{"process|exit", "shell|kill", "shell|open", "shell|stdin_write"}));
}

TEST(CommandTables, EachTableNamesACommandOnce) {
  auto check = [](std::string_view word, const CommandTable& table) {
    std::set<std::string_view> names;
    for (const auto& row : table) {
      EXPECT_TRUE(names.insert(row.name).second) << word << "|" << row.name;
      EXPECT_TRUE(row.handler) << word << "|" << row.name;
    }
  };
  for (const auto& facility : every_facility()) check(facility->word(), facility->commands());
  check("own", host::own_commands());
}

}  // namespace
}  // namespace tarvo::platform
