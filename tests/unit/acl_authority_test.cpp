#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/permissions/program_grant.h"
#include "platform/access/authority.h"

namespace tarvo::acl {
namespace {

constexpr const char* local_page = "tarvo://localhost/index.html";
constexpr const char* remote_page = "http://127.0.0.1:5173/index.html";

TEST(AclCallOrigin, OnlyTheHostsOwnSchemeAndHostAreLocal) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"tarvo://localhost/", true},
      {"tarvo://localhost", true},
      {"tarvo://localhost/index.html?tab=chat#top", true},
      {"tarvo://localhost:8080/", true},
      // Scheme and host name are case-insensitive, and only the host's handler answers tarvo:.
      {"tarvo://LOCALHOST/", true},
      {"TARVO://localhost/", true},
      {"tarvo://localhost.evil.com/", false},
      {"tarvo://localhost@evil.com/", false},
      {"tarvo://evil.com/", false},
      {"tarvo://localhost:80x/", false},
      {"tarvo:localhost", false},
      {"tarvo:///localhost/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"http://tarvo.localhost/", false},
      {"http://127.0.0.1:5173/", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,<p>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const CallOrigin origin = CallOrigin::classify(c.url);
    EXPECT_EQ(origin.kind == CallOrigin::Kind::local, c.local) << c.url;
    if (!c.local) {
      EXPECT_EQ(origin.url, c.url);
    }
  }
}

TEST(AclAuthority, DecidesEveryCallBeforeRouting) {
  const auto authority = build_access_authority();
  using Route = Decision::Route;
  const struct {
    std::string name;
    std::string window;
    std::string webview;
    std::string page;
    Route route;
    std::string word_or_refusal;  // facility word, or the refusal text
    std::string command;
    std::size_t entries;
  } cases[] = {
      {"plugin:sql|select", "main", "main", local_page, Route::facility, "sql", "select", 4},
      {"plugin:sql|execute", "main", "main", local_page, Route::facility, "sql", "execute", 2},
      {"plugin:window|is_maximized", "main", "other", local_page, Route::facility, "window", "is_maximized", 2},
      {"plugin:window|set_title", "main", "main", local_page, Route::refused,
       "Command plugin:window|set_title not allowed by ACL", "", 0},
      // Granted keys only for the window "main", compared exactly.
      {"plugin:window|close", "Main", "main", local_page, Route::refused,
       "Command plugin:window|close not allowed by ACL", "", 0},
      {"plugin:window|close", "settings", "main", local_page, Route::refused,
       "Command plugin:window|close not allowed by ACL", "", 0},
      {"plugin:sql|select", "main", "main", remote_page, Route::refused, "Command plugin:sql|select not allowed by ACL",
       "", 0},
      {"plugin:sql|select", "main", "main", "tarvo://localhost.evil.com/", Route::refused,
       "Command plugin:sql|select not allowed by ACL", "", 0},
      {"plugin:sql|select", "main", "main", "http://localhost/", Route::refused,
       "Command plugin:sql|select not allowed by ACL", "", 0},
      // Keys are exact bytes.
      {"plugin:sql|Select", "main", "main", local_page, Route::refused, "Command plugin:sql|Select not allowed by ACL",
       "", 0},
      {"plugin:sql|select ", "main", "main", local_page, Route::refused,
       "Command plugin:sql|select  not allowed by ACL", "", 0},
      {"plugin:sql|select|x", "main", "main", local_page, Route::refused,
       "Command plugin:sql|select|x not allowed by ACL", "", 0},
      {"plugin:sql", "main", "main", local_page, Route::refused, "Command plugin:sql not allowed by ACL", "", 0},
      {"plugin:", "main", "main", local_page, Route::refused, "Command plugin: not allowed by ACL", "", 0},
      // Admitted, though no facility will answer: the router reports "plugin tray not found" and
      // the file-system facility "Command scope-app-index not found".
      {"plugin:tray|new", "main", "main", local_page, Route::facility, "tray", "new", 1},
      {"plugin:fs|scope-app-index", "main", "main", local_page, Route::facility, "fs", "scope-app-index", 1},
      // Anything else is an own command: straight to the dispatcher from local pages, whatever
      // the window; refused from any other page.
      {"launch_app", "main", "main", local_page, Route::own_command, "", "", 0},
      {"read_catalog", "settings", "x", "tarvo://LOCALHOST/", Route::own_command, "", "", 0},
      {"launch_app", "main", "main", remote_page, Route::refused, "Command launch_app not allowed by ACL", "", 0},
      {"updater_configured", "main", "main", "tarvo://localhost.evil.com/", Route::refused,
       "Command updater_configured not allowed by ACL", "", 0},
      {"plugin", "main", "main", local_page, Route::own_command, "", "", 0},
      {"PLUGIN:sql|select", "main", "main", local_page, Route::own_command, "", "", 0},
      {" plugin:sql|select", "main", "main", local_page, Route::own_command, "", "", 0},
      {"", "main", "main", local_page, Route::own_command, "", "", 0},
      {"plugin", "main", "main", "about:blank", Route::refused, "Command plugin not allowed by ACL", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.name + "' window " + c.window + " from " + c.page);
    const Decision d = authority->decide(c.name, c.window, c.webview, CallOrigin::classify(c.page));
    ASSERT_EQ(d.route, c.route);
    if (c.route == Route::refused) {
      EXPECT_EQ(d.refusal, c.word_or_refusal);
      EXPECT_TRUE(d.entries.empty());
    } else if (c.route == Route::facility) {
      EXPECT_EQ(d.facility_word, c.word_or_refusal);
      EXPECT_EQ(d.command, c.command);
      EXPECT_EQ(d.entries.size(), c.entries);
    }
  }
}

TEST(AclAuthority, GivesTheFileSystemAnEmptyScopeAndNobodyElseAny) {
  const auto authority = build_access_authority();
  const auto fs = authority->facility_scope("fs");
  ASSERT_TRUE(fs.has_value());
  EXPECT_TRUE(fs->allow.empty());
  EXPECT_TRUE(fs->deny.empty());
  for (const char* word : {"shell", "sql", "process", "FS", ""}) EXPECT_FALSE(authority->facility_scope(word)) << word;

  const Decision execute = authority->decide("plugin:shell|execute", "main", "main", CallOrigin::classify(local_page));
  ASSERT_EQ(execute.route, Decision::Route::facility);
  EXPECT_TRUE(authority->command_scopes(execute.entries).empty());
  EXPECT_FALSE(authority->own_commands_checked());
}

AllowedCommand entry(CommandOrigin origin, std::vector<std::string> windows, std::vector<std::string> webviews,
                     std::optional<std::uint64_t> scope_ref = std::nullopt) {
  AllowedCommand e{std::move(origin), {}, {}, scope_ref};
  for (auto& w : windows) e.window_patterns.emplace_back(std::move(w));
  for (auto& w : webviews) e.webview_patterns.emplace_back(std::move(w));
  return e;
}

std::vector<ScopeEntry> paths(std::initializer_list<const char*> texts) {
  std::vector<ScopeEntry> entries;
  for (const char* text : texts) entries.push_back(ScopeEntry::object({{"path", text}}));
  return entries;
}

// Tables the program's grant never fills, to hold the matching rules to account.
PermissionGrant fixture_grant() {
  PermissionGrant grant;
  grant.allow_table["plugin:notes|read"] = {
      entry(CommandOrigin::local(), {"main"}, {}, 2),
      entry(CommandOrigin::remote("https://notes.example/app"), {"main"}, {}),
      entry(CommandOrigin::local(), {}, {"panel"}, 1),
  };
  grant.allow_table["plugin:notes|wipe"] = {entry(CommandOrigin::local(), {"main"}, {})};
  grant.deny_table["plugin:notes|wipe"] = {entry(CommandOrigin::local(), {"main"}, {})};
  grant.allow_table["launch_app"] = {entry(CommandOrigin::local(), {"main"}, {})};
  grant.scope_table[1] = {paths({"$HOME"}), {}};
  grant.scope_table[2] = {paths({"$DATA/*"}), paths({"$DATA/secret"})};
  grant.own_commands_checked = true;
  return grant;
}

TEST(AclAuthority, SelectsMatchingEntriesInTableOrder) {
  const AccessAuthority authority(PermissionManifests{}, fixture_grant());
  const auto local = CallOrigin::local();
  const struct {
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::vector<std::optional<std::uint64_t>> scope_refs;  // of the admitted entries, in order
  } cases[] = {
      {"main", "main", local, {2}},
      {"main", "panel", local, {2, 1}},
      {"other", "panel", local, {1}},
      {"other", "main", local, {}},
      {"main", "main", CallOrigin::remote("https://notes.example/app"), {std::nullopt}},
      {"main", "panel", CallOrigin::remote("https://notes.example/app/x"), {}},
  };
  for (const auto& c : cases) {
    const auto admitted = authority.admitted_entries("plugin:notes|read", c.window, c.webview, c.origin);
    std::vector<std::optional<std::uint64_t>> refs;
    for (const auto& e : admitted) refs.push_back(e.scope_ref);
    EXPECT_EQ(refs, c.scope_refs) << c.window << "/" << c.webview << " " << c.origin.url;
  }

  // Scopes follow the entries' order; an entry without a reference adds nothing.
  const auto admitted = authority.admitted_entries("plugin:notes|read", "main", "panel", local);
  const auto scopes = authority.command_scopes(admitted);
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[0].deny, paths({"$DATA/secret"}));
  EXPECT_EQ(scopes[1].allow, paths({"$HOME"}));

  // Denied by name beats any allowing entry.
  EXPECT_TRUE(authority.admitted_entries("plugin:notes|wipe", "main", "main", local).empty());
  EXPECT_EQ(authority.decide("plugin:notes|wipe", "main", "main", local).route, Decision::Route::refused);
}

TEST(AclAuthority, ReadsEachCommandScopeOncePerType) {
  const AccessAuthority authority(PermissionManifests{}, fixture_grant());
  int readings = 0;
  const std::function<std::string(const ScopeLists&)> first_allowed = [&](const ScopeLists& lists) {
    ++readings;
    return lists.allow.front().at("path").get<std::string>();
  };
  const auto admitted = authority.admitted_entries("plugin:notes|read", "main", "panel", CallOrigin::local());
  for (int round = 0; round < 3; ++round) {
    const auto read = authority.command_scopes_as<std::string>(admitted, first_allowed);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(*read[0], "$DATA/*");
    EXPECT_EQ(*read[1], "$HOME");
  }
  EXPECT_EQ(readings, 2);
}

TEST(AclAuthority, CheckedOwnCommandsNeedAnEntryEvenFromLocalPages) {
  const AccessAuthority authority(PermissionManifests{}, fixture_grant());
  EXPECT_TRUE(authority.own_commands_checked());
  EXPECT_EQ(authority.decide("launch_app", "main", "main", CallOrigin::local()).route, Decision::Route::own_command);
  const Decision other = authority.decide("launch_app", "other", "main", CallOrigin::local());
  EXPECT_EQ(other.route, Decision::Route::refused);
  EXPECT_EQ(other.refusal, "Command launch_app not allowed by ACL");
  EXPECT_EQ(authority.decide("read_catalog", "main", "main", CallOrigin::local()).route, Decision::Route::refused);
}

// The bridge answers in one message and has no reply-channel fetch, so such a call gets no
// pass of its own: ungranted, it is refused like any other facility call.
TEST(AclAuthority, AChannelFetchCallIsRefusedLikeAnyUngrantedFacilityCall) {
  const std::string channel = "plugin:__channel|fetch";
  EXPECT_EQ(build_access_authority()->decide(channel, "main", "main", CallOrigin::local()).route,
            Decision::Route::refused);
  EXPECT_EQ(build_access_authority()->decide(channel, "other", "x", CallOrigin::remote(remote_page)).route,
            Decision::Route::refused);
}

TEST(AclAuthority, ConcurrentCallsShareOneTypedScopeReading) {
  const auto authority = build_access_authority();
  std::atomic<int> readings = 0;
  std::atomic<int> wrong = 0;
  const std::function<std::size_t(const ScopeLists&)> read = [&](const ScopeLists& lists) {
    ++readings;
    return lists.allow.size() + lists.deny.size();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto scope = authority->facility_scope_as<std::size_t>("fs", read);
        if (!scope || *scope != 0) ++wrong;
        if (authority->facility_scope_as<std::size_t>("shell", read)) ++wrong;
        const auto d = authority->decide("plugin:sql|load", "main", "main", CallOrigin::local());
        if (d.route != Decision::Route::facility || d.entries.size() != 4) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(readings, 1);
}

}  // namespace
}  // namespace tarvo::acl
