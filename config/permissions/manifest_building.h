#pragma once

// Shared pieces for writing the manifests as compact tables: the generated allow/deny pair
// of a command, default sets, and inserting into the byte-ordered maps.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "platform/access/permission_records.h"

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
void add_command_pairs(PermissionManifest& manifest, const std::vector<std::string_view>& commands);

[[nodiscard]] DefaultPermissionSet default_set(const std::vector<std::string_view>& members);

// A manifest made only of generated pairs, with its default set.
[[nodiscard]] PermissionManifest pair_manifest(const std::vector<std::string_view>& commands,
                                               const std::vector<std::string_view>& default_members);

// The file-system manifest, generated from its base directory groups.
[[nodiscard]] PermissionManifest fs_manifest();

}  // namespace tarvo::acl
