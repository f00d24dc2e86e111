/*
 * Decides whether a named call from a given window, webview and origin may run, and hands out the
 * scopes that go with it. decide collects the grant entries that match the call, then chooses a
 * route: names starting with "plugin:" need at least one entry, while the program's own commands
 * may pass without one when the call is local. The scope lookups serve the step after admission,
 * and parsed scopes are cached under a lock. The grant tables stay fixed after construction.
 */
#include "platform/access/authority.h"

#include <algorithm>

namespace tarvo::acl {
namespace {

constexpr std::string_view facility_prefix = "plugin:";

bool origin_fits(const CommandOrigin& entry, const CallOrigin& call) {
  if (entry.kind == CommandOrigin::Kind::local) return call.kind == CallOrigin::Kind::local;
  // Remote patterns are whole addresses; the program grants none.
  return call.kind == CallOrigin::Kind::remote && call.url == entry.url_pattern;
}

// One matching pattern in either list is enough. An entry with both lists empty matches no call,
// because any_of over an empty range is false.
bool labels_fit(const AllowedCommand& entry, std::string_view window_label, std::string_view webview_label) {
  const auto matches = [](std::string_view label) {
    // The label is captured by value because this inner lambda is used after the outer one has
    // returned.
    return [label](const LabelPattern& pattern) { return pattern.matches(label); };
  };
  return std::any_of(entry.webview_patterns.begin(), entry.webview_patterns.end(), matches(webview_label)) ||
         std::any_of(entry.window_patterns.begin(), entry.window_patterns.end(), matches(window_label));
}

}  // namespace

std::string refusal_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not allowed by ACL");
  return text;
}

AccessAuthority::AccessAuthority(PermissionManifests manifests, PermissionGrant grant)
    : manifests_(std::move(manifests)),
      allow_table_(std::move(grant.allow_table)),
      deny_table_(std::move(grant.deny_table)),
      scope_table_(std::move(grant.scope_table)),
      facility_scopes_(std::move(grant.facility_scopes)),
      own_commands_checked_(grant.own_commands_checked) {}

AdmittedEntries AccessAuthority::admitted_entries(std::string_view key, std::string_view window_label,
                                                  std::string_view webview_label, const CallOrigin& origin) const {
  // A denied key is turned away by name alone; the origins and labels in its deny entries are not
  // consulted.
  if (deny_table_.contains(key)) return {};
  const auto found = allow_table_.find(key);
  if (found == allow_table_.end()) return {};
  AdmittedEntries admitted;
  for (const auto& entry : found->second)
    if (origin_fits(entry.origin, origin) && labels_fit(entry, window_label, webview_label)) admitted.push_back(entry);
  return admitted;
}

bool AccessAuthority::own_commands_checked() const { return own_commands_checked_; }

Decision AccessAuthority::decide(std::string_view name, std::string_view window_label, std::string_view webview_label,
                                 const CallOrigin& origin) const {
  AdmittedEntries admitted = admitted_entries(name, window_label, webview_label, origin);

  Decision decision;
  if (name.starts_with(facility_prefix)) {
    // Applies to local calls too: own_commands_checked_ has no influence on facility calls.
    if (admitted.empty()) {
      decision.refusal = refusal_text(name);
      return decision;
    }
    std::string_view rest = name.substr(facility_prefix.size());
    const auto bar = rest.find('|');
    // For "plugin:sql|load" the rest is "sql|load", the bar is at 3, the word is "sql" and the
    // command is "load". Without a bar, the whole rest becomes the word and the command stays
    // empty.
    decision.facility_word = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
      rest.remove_prefix(bar + 1);
      decision.command = std::string(rest.substr(0, rest.find('|')));
    }
    decision.route = Decision::Route::facility;
    decision.entries = std::move(admitted);
    return decision;
  }

  // A local call passes unmatched only while own commands are unchecked; a remote one needs a
  // matching entry in either case. The entries are not passed on for this route.
  if ((origin.kind == CallOrigin::Kind::local && !own_commands_checked_) || !admitted.empty()) {
    decision.route = Decision::Route::own_command;
    return decision;
  }
  decision.refusal = refusal_text(name);
  return decision;
}

std::optional<ScopeLists> AccessAuthority::facility_scope(std::string_view facility_word) const {
  // No value means the grant has no scope for the facility, which differs from a scope with empty
  // lists: under compiled_grant "fs" gets empty lists and "sql" gets no value.
  const auto found = facility_scopes_.find(facility_word);
  if (found == facility_scopes_.end()) return std::nullopt;
  return found->second;
}

std::vector<ScopeLists> AccessAuthority::command_scopes(const AdmittedEntries& entries) const {
  std::vector<ScopeLists> scopes;
  // Results follow the order of the entries, and a scope referenced by two entries appears twice.
  for (const auto& entry : entries) {
    if (!entry.scope_ref) continue;
    // Entries come from this authority's grant, whose every scope_ref names a scope.
    if (const auto found = scope_table_.find(*entry.scope_ref); found != scope_table_.end())
      scopes.push_back(found->second);
  }
  return scopes;
}

std::shared_ptr<const void> AccessAuthority::cached_reading(const ScopeKey& key, std::type_index type,
                                                            const Reader& read) const {
  // Held through the read as well, so two threads asking for the same reading cannot both build
  // it.
  std::lock_guard lock(mutex_);
  const ScopeLists* lists = nullptr;
  if (const auto* word = std::get_if<std::string>(&key)) {
    const auto found = facility_scopes_.find(*word);
    if (found != facility_scopes_.end()) lists = &found->second;
  } else {
    const auto found = scope_table_.find(std::get<std::uint64_t>(key));
    if (found != scope_table_.end()) lists = &found->second;
  }
  // Returning before the cache is touched keeps unknown keys from leaving empty slots behind.
  if (!lists) return nullptr;
  // The type is part of the key because the templates cast the stored pointer back to it; two
  // reading types of one scope must not share a slot.
  auto& slot = readings_[{key, type}];
  // If read throws, the slot stays null and the next request tries again.
  if (!slot) slot = read(*lists);
  return slot;
}

}  // namespace tarvo::acl
