/*
 * Builds permission records and files them in a manifest under their own identifiers. The
 * command-pair helper derives an allow and a deny permission from each command name, and
 * pair_manifest combines those with a default set to make a whole manifest. Both add functions
 * replace an earlier record with the same identifier and drop the old one, so the last call wins.
 */
#include "config/permissions/manifest_building.h"

#include <algorithm>

namespace tarvo::acl {
namespace {

std::string identifier_stem(std::string_view command) {
  std::string stem(command);
  std::replace(stem.begin(), stem.end(), '_', '-');
  return stem;
}

}  // namespace

// Fills only the allowed list; the commands keep their spelling, underscores included.
Permission allowing(std::string identifier, std::initializer_list<std::string_view> commands) {
  Permission permission;
  permission.identifier = std::move(identifier);
  permission.allowed_commands.assign(commands.begin(), commands.end());
  return permission;
}

Permission denying(std::string identifier, std::initializer_list<std::string_view> commands) {
  Permission permission;
  permission.identifier = std::move(identifier);
  permission.denied_commands.assign(commands.begin(), commands.end());
  return permission;
}

void add_permission(PermissionManifest& manifest, Permission permission) {
  // The key is copied out first because the permission itself is moved into the map in the same
  // call.
  std::string key = permission.identifier;
  (void)insert_displacing(manifest.permissions, std::move(key), std::move(permission));
}

void add_set(PermissionManifest& manifest, std::string identifier, std::initializer_list<std::string_view> members) {
  // The identifier is copied into the set here, so that the original can still be moved in as the
  // key.
  PermissionSet set{identifier, "", {members.begin(), members.end()}};
  (void)insert_displacing(manifest.sets, std::move(identifier), std::move(set));
}

void add_command_pairs(PermissionManifest& manifest, const std::vector<std::string_view>& commands) {
  for (const auto command : commands) {
    const std::string stem = identifier_stem(command);
    // For "read_dir" the pair is allow-read-dir and deny-read-dir, while the command listed inside
    // both stays "read_dir", the form used in the grant's keys.
    add_permission(manifest, allowing("allow-" + stem, {command}));
    add_permission(manifest, denying("deny-" + stem, {command}));
  }
}

DefaultPermissionSet default_set(const std::vector<std::string_view>& members) {
  DefaultPermissionSet set;
  set.identifier = "default";
  set.members.assign(members.begin(), members.end());
  return set;
}

PermissionManifest pair_manifest(const std::vector<std::string_view>& commands,
                                 const std::vector<std::string_view>& default_members) {
  PermissionManifest manifest;
  manifest.default_set = default_set(default_members);
  add_command_pairs(manifest, commands);
  return manifest;
}

}  // namespace tarvo::acl
