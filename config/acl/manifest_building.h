#pragma once

// Shared pieces for writing the manifests as compact tables: the generated allow/deny pair
// of a command, default sets, and inserting into the byte-ordered maps.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "config/acl/catalogue_records.h"

namespace tarvo::acl {

// Inserts under `key`, answering the value that was there before, if any.
template <class V>
std::optional<V> insert_displacing(ByteMap<V>& map, std::string key, V value) {
  auto [at, inserted] = map.try_emplace(std::move(key), std::move(value));
  if (inserted) return std::nullopt;
  std::optional<V> old(std::move(at->second));
  at->second = std::move(value);
  return old;
}

[[nodiscard]] Permission allowing(std::string identifier, std::initializer_list<std::string_view> commands);
[[nodiscard]] Permission denying(std::string identifier, std::initializer_list<std::string_view> commands);

void add_permission(PermissionManifest& manifest, Permission permission);
void add_set(PermissionManifest& manifest, std::string identifier, std::initializer_list<std::string_view> members);

// For each command, "allow-<stem>" allowing exactly it and "deny-<stem>" denying exactly it,
// the stem being the command with dashes for underscores ("set_as_app_menu" -> "set-as-app-menu").
void add_command_pairs(PermissionManifest& manifest, std::initializer_list<std::string_view> commands);

[[nodiscard]] DefaultPermissionSet default_set(std::initializer_list<std::string_view> members);

// A manifest made only of generated pairs, with its default set.
[[nodiscard]] PermissionManifest pair_manifest(std::initializer_list<std::string_view> commands,
                                               std::initializer_list<std::string_view> default_members);

// One builder per manifest, in catalogue order.
PermissionManifest core_manifest();
PermissionManifest app_manifest();
PermissionManifest event_manifest();
PermissionManifest image_manifest();
PermissionManifest menu_manifest();
PermissionManifest path_manifest();
PermissionManifest resources_manifest();
PermissionManifest tray_manifest();
PermissionManifest webview_manifest();
PermissionManifest window_manifest();
PermissionManifest fs_manifest();
PermissionManifest process_manifest();
PermissionManifest shell_manifest();
PermissionManifest sql_manifest();
PermissionManifest updater_manifest();

// The file-system manifest's directory-scope permissions and access sets.
void add_directory_scopes(PermissionManifest& fs);
void add_access_sets(PermissionManifest& fs);

}  // namespace tarvo::acl
