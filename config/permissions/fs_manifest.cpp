// The file-system manifest: the command pairs and bundles, and the scope permissions and
// access sets generated for every base directory group.

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions/manifest_building.h"

namespace tarvo::acl {
namespace {

// A base directory group of the file-system facility: "scope-<stem>" permissions cover its
// variables, and "allow-<stem>-<kind>" access sets pair them with command bundles.
struct DirectoryGroup {
  std::string stem;
  std::vector<std::string> variables;
};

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

// The 25 groups, in byte order of their stems.
const std::vector<DirectoryGroup>& directory_groups() {
  static const std::vector<DirectoryGroup> groups = [] {
    // The application's own directories, in the manifest's order.
    std::vector<DirectoryGroup> table = {{"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}};
    for (const auto* stem :
         {"appcache", "appconfig", "appdata",  "applocaldata", "applog",  "audio", "cache",    "config",
          "data",     "desktop",   "document", "download",     "exe",     "font",  "home",     "localdata",
          "log",      "picture",   "public",   "resource",     "runtime", "temp",  "template", "video"}) {
      std::string variable = "$";
      for (const char* c = stem; *c; ++c) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
      table.push_back({stem, {std::move(variable)}});
    }
    return table;
  }();
  return groups;
}

struct AccessKind {
  std::string_view kind;
  std::string_view bundle;
  std::string_view scope_suffix;  // appended to "scope-<stem>"
};

// Plain "meta" lists the directory alone, so it takes the "-index" scope, not the plain one.
constexpr std::array<AccessKind, 6> access_kinds = {{
    {"meta", "read-meta", "-index"},
    {"meta-recursive", "read-meta", "-recursive"},
    {"read", "read-all", ""},
    {"read-recursive", "read-all", "-recursive"},
    {"write", "write-all", ""},
    {"write-recursive", "write-all", "-recursive"},
}};

void add_directory_scopes(PermissionManifest& fs) {
  add_permission(fs, Permission{.identifier = "scope"});  // holds nothing; its scopes are absent, not empty
  for (const auto& group : directory_groups()) {
    const std::string id = "scope-" + group.stem;
    add_permission(fs, scope_permission(id, path_entries(group, "/*")));
    add_permission(fs, scope_permission(id + "-index", path_entries(group, "")));
    add_permission(fs, scope_permission(id + "-recursive", path_entries(group, "/**")));
  }
}

void add_access_sets(PermissionManifest& fs) {
  for (const auto& group : directory_groups()) {
    for (const auto& kind : access_kinds) {
      const std::string scope = "scope-" + group.stem + std::string(kind.scope_suffix);
      add_set(fs, "allow-" + group.stem + "-" + std::string(kind.kind), {kind.bundle, scope});
    }
  }
}

}  // namespace

PermissionManifest fs_manifest() {
  PermissionManifest fs;
  fs.default_set = default_set({"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});

  add_command_pairs(fs, {"copy_file",
                         "create",
                         "exists",
                         "fstat",
                         "ftruncate",
                         "lstat",
                         "mkdir",
                         "open",
                         "read",
                         "read_dir",
                         "read_file",
                         "read_text_file",
                         "read_text_file_lines_next",
                         "remove",
                         "rename",
                         "seek",
                         "size",
                         "start_accessing_security_scoped_resource",
                         "stat",
                         "stop_accessing_security_scoped_resource",
                         "truncate",
                         "unwatch",
                         "watch",
                         "write",
                         "write_text_file"});
  // Two allow permissions also cover the commands that go with theirs; the deny twins stay plain.
  add_permission(fs, allowing("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
  add_permission(fs, denying("deny-read-text-file-lines", {"read_text_file_lines"}));
  add_permission(fs, allowing("allow-write-file", {"write_file", "open", "write"}));
  add_permission(fs, denying("deny-write-file", {"write_file"}));

  // Command bundles. The two "scope-app-*" items are held as command names, exactly as the
  // manifest lists them; they carry no scope entries.
  add_permission(fs, allowing("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  add_permission(fs, allowing("read-app-specific-dirs-recursive",
                              {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                               "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  add_permission(fs, allowing("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                                           "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "lstat",
                                           "fstat", "exists", "watch", "unwatch"}));
  add_permission(fs, allowing("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  add_permission(fs, allowing("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                             "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
  add_permission(fs, allowing("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  add_permission(fs, allowing("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                                            "write", "write_file", "write_text_file"}));
  add_permission(fs, allowing("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                                              "write", "write_file", "write_text_file"}));
  // Empty on every platform: they deny nothing.
  add_permission(fs, Permission{.identifier = "deny-webview-data-linux"});
  add_permission(fs, Permission{.identifier = "deny-webview-data-windows"});

  add_directory_scopes(fs);
  add_access_sets(fs);
  add_set(fs, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  return fs;
}

}  // namespace tarvo::acl
