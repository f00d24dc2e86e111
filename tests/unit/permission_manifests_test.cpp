#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/permissions/permission_manifests.h"
#include "support/grant_resolution.h"

namespace tarvo::acl {
namespace {

const PermissionManifests& catalogue() {
  static const PermissionManifests built = build_permission_manifests();
  return built;
}

const PermissionManifest& manifest(const std::string& key) { return catalogue().at(key); }

template <class Map>
std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

template <class Map>
std::ptrdiff_t position(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  EXPECT_NE(found, map.end()) << key;
  return std::distance(map.begin(), found);
}

std::string command_of(const std::string& stem) {
  std::string command = stem;
  std::replace(command.begin(), command.end(), '-', '_');
  return command;
}

TEST(PermissionManifests, HoldsTheSixteenManifestsInKeyOrderWithTheirCounts) {
  struct Expected {
    std::string key;
    std::size_t permissions;
    std::size_t sets;
    std::size_t default_members;
  };
  const std::vector<Expected> expected = {
      {"core", 0, 0, 9},           {"core:app", 30, 0, 8},   {"core:event", 8, 0, 4},
      {"core:image", 10, 0, 5},    {"core:menu", 44, 0, 22}, {"core:path", 16, 0, 8},
      {"core:resources", 2, 0, 1}, {"core:tray", 24, 0, 12}, {"core:webview", 36, 0, 4},
      {"core:window", 156, 0, 28}, {"fs", 140, 151, 3},      {"process", 4, 0, 2},
      {"shell", 10, 0, 1},         {"sql", 8, 0, 3},         {"updater", 8, 0, 4},
      {"voice", 10, 0, 5},
  };
  std::vector<std::string> expected_keys;
  for (const auto& e : expected) expected_keys.push_back(e.key);
  EXPECT_EQ(keys_of(catalogue()), expected_keys);

  std::size_t permissions = 0;
  std::size_t sets = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    const auto& m = manifest(e.key);
    EXPECT_EQ(m.permissions.size(), e.permissions);
    EXPECT_EQ(m.sets.size(), e.sets);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), e.default_members);
    EXPECT_FALSE(m.scope_schema.has_value());
    permissions += m.permissions.size();
    sets += m.sets.size();
  }
  EXPECT_EQ(permissions, 506u);
  EXPECT_EQ(sets, 151u);
}

TEST(PermissionManifests, EveryMapKeyIsItsRecordsIdentifierAndRecordsCarryNothingUnasked) {
  std::size_t scope_entries = 0;
  for (const auto& [key, m] : catalogue()) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(m.permissions.contains("default"));
    EXPECT_FALSE(m.sets.contains("default"));
    for (const auto& [id, permission] : m.permissions) {
      EXPECT_EQ(id, permission.identifier);
      EXPECT_FALSE(permission.description.has_value()) << id;
      EXPECT_FALSE(permission.denied_scopes.has_value()) << id;
      EXPECT_FALSE(permission.platforms.has_value()) << id;
      EXPECT_FALSE(permission.version.has_value()) << id;
      EXPECT_FALSE(!permission.allowed_commands.empty() && !permission.denied_commands.empty()) << id;
      if (permission.allowed_scopes) {
        EXPECT_TRUE(id.starts_with("scope-")) << id;
        EXPECT_TRUE(permission.allowed_commands.empty()) << id;
        scope_entries += permission.allowed_scopes->size();
      }
    }
    for (const auto& [id, set] : m.sets) {
      EXPECT_EQ(id, set.identifier);
      EXPECT_EQ(set.description, "");
      EXPECT_FALSE(m.permissions.contains(id)) << id;
    }
  }
  EXPECT_EQ(scope_entries, 145u);
}

// Every permission outside "fs" is a generated pair member, and every command has both.
TEST(PermissionManifests, PairManifestsFollowTheAllowDenyRule) {
  for (const auto& [key, m] : catalogue()) {
    if (key == "fs") continue;
    SCOPED_TRACE(key);
    for (const auto& [id, permission] : m.permissions) {
      if (id.starts_with("allow-")) {
        const std::string command = command_of(id.substr(6));
        EXPECT_EQ(permission.allowed_commands, std::vector<std::string>{command}) << id;
        EXPECT_TRUE(permission.denied_commands.empty()) << id;
        EXPECT_TRUE(m.permissions.contains("deny-" + id.substr(6))) << id;
      } else {
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        EXPECT_EQ(permission.denied_commands, std::vector<std::string>{command_of(id.substr(5))}) << id;
        EXPECT_TRUE(permission.allowed_commands.empty()) << id;
        EXPECT_TRUE(m.permissions.contains("allow-" + id.substr(5))) << id;
      }
      EXPECT_FALSE(permission.allowed_scopes.has_value()) << id;
    }
    // Default sets of pair manifests name only their own allow permissions (or, for "core",
    // the other manifests' default sets).
    for (const auto& member : m.default_set->members) {
      if (key == "core") {
        ASSERT_TRUE(member.starts_with("core:") && member.ends_with(":default")) << member;
        EXPECT_TRUE(catalogue().contains(member.substr(0, member.size() - 8))) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << member;
      }
    }
  }
}

TEST(PermissionManifests, WalksInByteOrderAtThePositionsThatMatter) {
  const auto& window = manifest("core:window").permissions;
  EXPECT_EQ(position(window, "allow-set-size") + 1, position(window, "allow-set-size-constraints"));
  EXPECT_EQ(position(window, "allow-set-size") + 2, position(window, "allow-set-skip-taskbar"));
  EXPECT_EQ(position(window, "deny-activity-name"), 78);

  const auto app = keys_of(manifest("core:app").permissions);
  EXPECT_TRUE(std::all_of(app.begin(), app.begin() + 15, [](const auto& id) { return id.starts_with("allow-"); }));
  EXPECT_TRUE(std::all_of(app.begin() + 15, app.end(), [](const auto& id) { return id.starts_with("deny-"); }));

  const auto& webview = manifest("core:webview").permissions;
  EXPECT_EQ(position(webview, "allow-create-webview") + 1, position(webview, "allow-create-webview-window"));

  const auto& fs = manifest("fs").permissions;
  EXPECT_EQ(position(fs, "allow-write-text-file"), 26);
  EXPECT_EQ(position(fs, "create-app-specific-dirs"), 27);
  EXPECT_EQ(position(fs, "deny-watch") + 1, position(fs, "deny-webview-data-linux"));
  EXPECT_EQ(position(fs, "deny-webview-data-windows") + 1, position(fs, "deny-write"));
  EXPECT_EQ(position(fs, "read-meta") + 1, position(fs, "scope"));
  EXPECT_EQ(position(fs, "scope-app-recursive") + 1, position(fs, "scope-appcache"));
  EXPECT_EQ(position(fs, "scope-temp-recursive") + 1, position(fs, "scope-template"));
  EXPECT_EQ(position(fs, "scope-video-recursive") + 1, position(fs, "write-all"));
  EXPECT_EQ(keys_of(fs).back(), "write-files");

  const auto& sets = manifest("fs").sets;
  const auto set_keys = keys_of(sets);
  EXPECT_EQ(set_keys[0], "allow-app-meta");
  EXPECT_EQ(set_keys[1], "allow-app-meta-recursive");
  EXPECT_EQ(set_keys[149], "allow-video-write-recursive");
  EXPECT_EQ(set_keys[150], "deny-default");
  EXPECT_EQ(position(sets, "allow-app-write-recursive") + 1, position(sets, "allow-appcache-meta"));
  EXPECT_EQ(position(sets, "allow-temp-write-recursive") + 1, position(sets, "allow-template-meta"));
}

TEST(PermissionManifests, DefaultSetsKeepTheirBuiltOrderNotKeyOrder) {
  struct Case {
    std::string key;
    std::size_t index;
    std::string member;
  };
  const std::vector<Case> cases = {
      {"core", 0, "core:path:default"},
      {"core", 8, "core:tray:default"},
      {"core:app", 2, "allow-toolkit-version"},
      {"core:menu", 0, "allow-new"},
      {"core:menu", 21, "allow-set-icon"},
      {"core:webview", 3, "allow-internal-toggle-devtools"},
      {"core:window", 8, "allow-is-maximized"},
      {"core:window", 27, "allow-internal-toggle-maximize"},
      {"updater", 2, "allow-install"},
      {"updater", 3, "allow-download-and-install"},
      {"fs", 2, "deny-default"},
  };
  for (const auto& c : cases) {
    const auto& members = manifest(c.key).default_set->members;
    ASSERT_LT(c.index, members.size()) << c.key;
    EXPECT_EQ(members[c.index], c.member) << c.key << " #" << c.index;
  }
}

TEST(PermissionManifests, FileSystemIrregularPermissionsAndScopes) {
  const auto& fs = manifest("fs").permissions;
  EXPECT_EQ(fs.at("allow-read-text-file-lines").allowed_commands,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.at("deny-read-text-file-lines").denied_commands, std::vector<std::string>{"read_text_file_lines"});
  EXPECT_EQ(fs.at("allow-write-file").allowed_commands, (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.at("deny-write-file").denied_commands, std::vector<std::string>{"write_file"});

  // Absent, not empty: "scope" and the empty deny permissions hold no list at all.
  for (const char* id : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    EXPECT_FALSE(fs.at(id).allowed_scopes.has_value()) << id;
    EXPECT_TRUE(fs.at(id).allowed_commands.empty() && fs.at(id).denied_commands.empty()) << id;
  }

  const auto paths = [&](const char* id) {
    std::vector<std::string> out;
    for (const auto& entry : fs.at(id).allowed_scopes.value()) {
      EXPECT_EQ(entry.size(), 1u) << id;
      out.push_back(entry.at("path").get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(paths("scope-app-index"),
            (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(paths("scope-app"),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                                      "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths("scope-app-recursive")[9], "$APPLOG/**");
  EXPECT_EQ(paths("scope-applocaldata-recursive"), (std::vector<std::string>{"$APPLOCALDATA", "$APPLOCALDATA/**"}));
  EXPECT_EQ(paths("scope-template-index"), std::vector<std::string>{"$TEMPLATE"});
  EXPECT_EQ(paths("scope-data"), (std::vector<std::string>{"$DATA", "$DATA/*"}));

  const auto& sets = manifest("fs").sets;
  EXPECT_EQ(sets.at("allow-appdata-meta").members, (std::vector<std::string>{"read-meta", "scope-appdata-index"}));
  EXPECT_EQ(sets.at("allow-appdata-read").members, (std::vector<std::string>{"read-all", "scope-appdata"}));
  EXPECT_EQ(sets.at("allow-appdata-write-recursive").members,
            (std::vector<std::string>{"write-all", "scope-appdata-recursive"}));
  EXPECT_EQ(sets.at("deny-default").members,
            (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));
  for (const auto& [id, set] : sets) {
    for (const auto& member : set.members) {
      EXPECT_TRUE(fs.contains(member)) << id << " names " << member;
      EXPECT_EQ(member.find(':'), std::string::npos) << id;
    }
  }
}

TEST(PermissionManifests, LookupsFindOnlyWhatExists) {
  EXPECT_FALSE(catalogue().contains("core:fs"));
  EXPECT_FALSE(catalogue().contains("Core"));
  EXPECT_FALSE(manifest("fs").permissions.contains("allow-data-read"));
  EXPECT_FALSE(manifest("fs").sets.contains("allow-read"));
  EXPECT_FALSE(manifest("fs").permissions.contains("allow-read_dir"));
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-create-webview"));
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-webview-close"));
}

// What single identifiers grant, as the resolver turns them into command keys and scopes.
TEST(PermissionManifests, IdentifiersResolveToTheirCommandsAndScopes) {
  struct Case {
    std::string facility;
    std::string identifier;
    std::set<std::string> allowed;  // command keys
    std::set<std::string> denied;
    std::vector<std::string> fs_scope;  // "path" texts of the fs facility scope, in order
    bool has_fs_scope;
  };
  const std::string fs = "plugin:fs|";
  const std::set<std::string> write_all = {fs + "mkdir",      fs + "create",         fs + "copy_file", fs + "remove",
                                           fs + "rename",     fs + "truncate",       fs + "ftruncate", fs + "write",
                                           fs + "write_file", fs + "write_text_file"};
  const std::set<std::string> read_all = {fs + "read_dir",
                                          fs + "read_file",
                                          fs + "read",
                                          fs + "open",
                                          fs + "read_text_file",
                                          fs + "read_text_file_lines",
                                          fs + "read_text_file_lines_next",
                                          fs + "seek",
                                          fs + "stat",
                                          fs + "lstat",
                                          fs + "fstat",
                                          fs + "exists",
                                          fs + "watch",
                                          fs + "unwatch"};
  const std::set<std::string> read_meta = {fs + "read_dir", fs + "stat",   fs + "lstat",
                                           fs + "fstat",    fs + "exists", fs + "size"};
  const std::vector<Case> cases = {
      {"fs", "allow-download-write", write_all, {}, {"$DOWNLOAD", "$DOWNLOAD/*"}, true},
      {"fs", "allow-download-read-recursive", read_all, {}, {"$DOWNLOAD", "$DOWNLOAD/**"}, true},
      {"fs", "allow-download-meta", read_meta, {}, {"$DOWNLOAD"}, true},
      {"fs",
       "allow-app-meta",
       read_meta,
       {},
       {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"},
       true},
      {"fs",
       "default",
       {fs + "mkdir", fs + "scope-app-index", fs + "read_dir", fs + "read_file", fs + "read_text_file",
        fs + "read_text_file_lines", fs + "read_text_file_lines_next", fs + "exists", fs + "scope-app-recursive"},
       {},
       {},
       true},
      {"fs", "deny-default", {}, {}, {}, true},
      {"fs", "scope", {}, {}, {}, true},
      {"fs", "deny-write-file", {}, {fs + "write_file"}, {}, false},
      {"fs", "allow-write-file", {fs + "write_file", fs + "open", fs + "write"}, {}, {}, false},
      {"shell", "default", {"plugin:shell|open"}, {}, {}, false},
      {"process", "default", {"plugin:process|exit", "plugin:process|restart"}, {}, {}, false},
      {"updater",
       "default",
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install"},
       {},
       {},
       false},
      {"updater", "allow-download-and-install", {"plugin:updater|download_and_install"}, {}, {}, false},
      {"core:webview",
       "default",
       {"plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
        "plugin:webview|internal_toggle_devtools"},
       {},
       {},
       false},
      {"core:window", "deny-set-title", {}, {"plugin:window|set_title"}, {}, false},
      {"core:menu",
       "allow-set-as-windows-menu-for-nsapp",
       {"plugin:menu|set_as_windows_menu_for_nsapp"},
       {},
       {},
       false},
      {"core:app", "allow-toolkit-version", {"plugin:app|toolkit_version"}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facility + ":" + c.identifier);
    const auto grant = resolve_grant(catalogue(), {{c.facility, c.identifier}}, program_grant_target());
    const auto allowed = keys_of(grant.allow_table);
    EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()), c.allowed);
    const auto denied = keys_of(grant.deny_table);
    EXPECT_EQ(std::set<std::string>(denied.begin(), denied.end()), c.denied);
    EXPECT_TRUE(grant.scope_table.empty());
    const auto scope = grant.facility_scopes.find("fs");
    ASSERT_EQ(scope != grant.facility_scopes.end(), c.has_fs_scope);
    if (c.has_fs_scope) {
      std::vector<std::string> paths;
      for (const auto& entry : scope->second.allow) paths.push_back(entry.at("path").get<std::string>());
      EXPECT_EQ(paths, c.fs_scope);
      EXPECT_TRUE(scope->second.deny.empty());
    }
  }
}

TEST(PermissionManifests, CoreDefaultStandsForTheNineBuiltInDefaults) {
  const auto grant = resolve_grant(catalogue(), {{"core", "default"}}, program_grant_target());
  std::size_t window_keys = 0;
  std::size_t app_keys = 0;
  for (const auto& [key, entries] : grant.allow_table) {
    window_keys += key.starts_with("plugin:window|");
    app_keys += key.starts_with("plugin:app|");
  }
  EXPECT_EQ(window_keys, 28u);
  EXPECT_EQ(app_keys, 8u);
  EXPECT_EQ(grant.allow_table.size(), 28u + 8u + 4u + 5u + 22u + 8u + 1u + 12u + 4u);
  EXPECT_FALSE(grant.allow_table.contains("plugin:app|app_hide"));
  EXPECT_FALSE(grant.allow_table.contains("plugin:window|start_dragging"));
  EXPECT_TRUE(grant.facility_scopes.empty());
}

}  // namespace
}  // namespace tarvo::acl
