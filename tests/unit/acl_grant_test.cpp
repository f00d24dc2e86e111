#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/permissions/program_grant.h"
#include "config/permissions/permission_manifests.h"
#include "platform/access/grant.h"
#include "support/grant_resolution.h"

namespace tarvo::acl {
namespace {

std::size_t entry_count(const PermissionGrant& grant) {
  std::size_t entries = 0;
  for (const auto& [key, list] : grant.allow_table) entries += list.size();
  return entries;
}

TEST(AclGrant, ResolvingTheProgramsIdentifiersGivesTheCompiledGrantExactly) {
  const PermissionGrant compiled = compiled_grant();
  const PermissionGrant resolved =
      resolve_grant(build_permission_manifests(), program_grant_identifiers(), program_grant_target());

  EXPECT_EQ(compiled.allow_table.size(), 121u);
  EXPECT_EQ(entry_count(compiled), 132u);
  EXPECT_EQ(resolved.allow_table, compiled.allow_table);
  EXPECT_EQ(resolved.deny_table, compiled.deny_table);
  EXPECT_EQ(resolved.scope_table, compiled.scope_table);
  EXPECT_EQ(resolved.facility_scopes, compiled.facility_scopes);
  EXPECT_EQ(resolved.own_commands_checked, compiled.own_commands_checked);
}

TEST(AclGrant, CompiledGrantAdmitsOnlyTheMainWindowOnLocalPages) {
  const PermissionGrant grant = compiled_grant();
  const std::map<std::string, std::size_t> multiple = {{"plugin:sql|close", 4},
                                                       {"plugin:sql|load", 4},
                                                       {"plugin:sql|select", 4},
                                                       {"plugin:sql|execute", 2},
                                                       {"plugin:window|is_maximized", 2}};
  const AllowedCommand expected{CommandOrigin::local(), {LabelPattern("main")}, {}, std::nullopt};
  for (const auto& [key, entries] : grant.allow_table) {
    const auto found = multiple.find(key);
    EXPECT_EQ(entries.size(), found == multiple.end() ? 1u : found->second) << key;
    for (const auto& entry : entries) EXPECT_EQ(entry, expected) << key;
  }
  EXPECT_TRUE(grant.deny_table.empty());
  EXPECT_TRUE(grant.scope_table.empty());
  ASSERT_EQ(grant.facility_scopes.size(), 1u);
  EXPECT_EQ(grant.facility_scopes.at("fs"), ScopeLists{});
  EXPECT_FALSE(grant.own_commands_checked);

  for (const char* absent : {"plugin:sql|Select", "plugin:sql|select ", "plugin:window|set_title", "plugin:shell|open",
                             "plugin:process|exit", "plugin:fs|write_file", "plugin:webview|print",
                             "plugin:app|app_hide", "plugin:window|set_size"})
    EXPECT_FALSE(grant.allow_table.contains(absent)) << absent;
  for (const char* present :
       {"plugin:sql|load", "plugin:path|resolve_directory", "plugin:path|join", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:app|version",
        "plugin:app|toolkit_version", "plugin:fs|scope-app-index", "plugin:tray|new"})
    EXPECT_TRUE(grant.allow_table.contains(present)) << present;
}

TEST(AclGrant, GrantingTheSqlIdentifiersOnceHalvesTheirEntries) {
  std::vector<GrantedIdentifier> once;
  int sql_seen = 0;
  for (const auto& id : program_grant_identifiers()) {
    if (id.facility_key == "sql" && ++sql_seen > 5) continue;
    once.push_back(id);
  }
  const PermissionGrant grant = resolve_grant(build_permission_manifests(), once, program_grant_target());
  EXPECT_EQ(grant.allow_table.size(), 121u);
  EXPECT_EQ(grant.allow_table.at("plugin:sql|close").size(), 2u);
  EXPECT_EQ(grant.allow_table.at("plugin:sql|load").size(), 2u);
  EXPECT_EQ(grant.allow_table.at("plugin:sql|select").size(), 2u);
  EXPECT_EQ(grant.allow_table.at("plugin:sql|execute").size(), 1u);
  EXPECT_EQ(entry_count(grant), 132u - 7u);
}

std::vector<ScopeEntry> paths(std::initializer_list<const char*> texts) {
  std::vector<ScopeEntry> entries;
  for (const char* text : texts) entries.push_back(ScopeEntry::object({{"path", text}}));
  return entries;
}

// A small catalogue for the resolution rules the program's own tables never exercise.
PermissionManifests fixture_catalogue() {
  PermissionManifests catalogue;
  PermissionManifest files;
  files.default_set = DefaultPermissionSet{{"default", "", {"loop-a"}}};
  files.permissions["allow-read"] = Permission{.identifier = "allow-read", .allowed_commands = {"read"}};
  files.permissions["scoped-read"] =
      Permission{.identifier = "scoped-read", .allowed_commands = {"read"}, .allowed_scopes = paths({"$HOME/*"})};
  files.permissions["home"] =
      Permission{.identifier = "home", .allowed_scopes = paths({"$HOME"}), .denied_scopes = paths({"$HOME/.ssh"})};
  files.sets["loop-a"] = PermissionSet{"loop-a", "", {"loop-b"}};
  files.sets["loop-b"] = PermissionSet{"loop-b", "", {"allow-read", "loop-a"}};
  files.sets["cross"] = PermissionSet{"cross", "", {"core:things:default", "home"}};
  catalogue["files"] = files;

  PermissionManifest things;
  things.default_set = DefaultPermissionSet{{"default", "", {"deny-poke"}}};
  things.permissions["deny-poke"] = Permission{.identifier = "deny-poke", .denied_commands = {"poke"}};
  catalogue["core:things"] = things;
  return catalogue;
}

TEST(AclGrant, ResolutionFollowsMembersAcrossManifestsAndKeepsScopes) {
  const auto grant =
      resolve_grant(fixture_catalogue(), {{"files", "cross"}, {"files", "scoped-read"}}, program_grant_target());
  // "core:things" answers to the word "things"; its deny lands in the deny table.
  ASSERT_TRUE(grant.deny_table.contains("plugin:things|poke"));
  // A scope without commands widens the facility scope; one with commands stays with them.
  const ScopeLists& files = grant.facility_scopes.at("files");
  EXPECT_EQ(files.allow, paths({"$HOME"}));
  EXPECT_EQ(files.deny, paths({"$HOME/.ssh"}));
  const auto& read = grant.allow_table.at("plugin:files|read");
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(read[0].scope_ref.has_value());
  EXPECT_EQ(grant.scope_table.at(*read[0].scope_ref).allow, paths({"$HOME/*"}));
}

TEST(AclGrant, ResolutionRejectsWhatTheCatalogueDoesNotHold) {
  const struct {
    GrantedIdentifier identifier;
    std::string message;
  } cases[] = {
      {{"nowhere", "default"}, "unknown permission nowhere:default"},
      {{"files", "allow-write"}, "unknown permission files:allow-write"},
      {{"files", "default"}, "permission sets name each other in a circle at files:loop-a"},
  };
  for (const auto& c : cases) {
    try {
      (void)resolve_grant(fixture_catalogue(), {c.identifier}, program_grant_target());
      ADD_FAILURE() << c.message;
    } catch (const GrantResolutionError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tarvo::acl
