/*
 * Derives the file-system scope permissions from one table of directory groups. Each group turns
 * into three permissions that differ in the pattern placed after its path variables, and the same
 * table drives the access sets, which rebuild the scope identifiers from the stems. A stem changed
 * here therefore changes both sides together.
 */
#include <cctype>
#include <string_view>
#include <vector>

#include "config/acl/fs_directory_groups.h"
#include "config/acl/manifest_building.h"

namespace tarvo::acl {
namespace {

std::vector<ScopeEntry> path_entries(const DirectoryGroup& group, std::string_view pattern_suffix) {
  std::vector<ScopeEntry> entries;
  for (const auto& variable : group.variables) {
    entries.push_back(ScopeEntry{{"path", variable}});
    if (!pattern_suffix.empty()) entries.push_back(ScopeEntry{{"path", variable + std::string(pattern_suffix)}});
  }
  return entries;
}

Permission scope_permission(std::string identifier, std::vector<ScopeEntry> entries) {
  Permission permission;
  permission.identifier = std::move(identifier);
  permission.allowed_scopes = std::move(entries);
  return permission;
}

}  // namespace

const std::vector<DirectoryGroup>& directory_groups() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Initialisation of a local static is thread-safe.
  static const std::vector<DirectoryGroup> groups = [] {
    // The application's own directories, in the order the framework lists them.
    std::vector<DirectoryGroup> table = {{"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}};
    for (const auto* stem :
         {"appcache", "appconfig", "appdata",  "applocaldata", "applog",  "audio", "cache",    "config",
          "data",     "desktop",   "document", "download",     "exe",     "font",  "home",     "localdata",
          "log",      "picture",   "public",   "resource",     "runtime", "temp",  "template", "video"}) {
      std::string variable = "$";
      // The variable is the stem in capitals: "appcache" becomes "$APPCACHE". The cast to unsigned
      // char matters because toupper is undefined for negative values.
      for (const char* c = stem; *c; ++c) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
      table.push_back({stem, {std::move(variable)}});
    }
    return table;
  }();
  return groups;
}

void add_directory_scopes(PermissionManifest& fs) {
  add_permission(fs, Permission{.identifier = "scope"});  // holds nothing; its scopes are absent, not empty
  for (const auto& group : directory_groups()) {
    const std::string id = "scope-" + group.stem;
    add_permission(fs, scope_permission(id, path_entries(group, "/*")));
    add_permission(fs, scope_permission(id + "-index", path_entries(group, "")));
    add_permission(fs, scope_permission(id + "-recursive", path_entries(group, "/**")));
  }
}

}  // namespace tarvo::acl
