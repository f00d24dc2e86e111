/*
 * Walks permission identifiers down to single permissions and collects their commands and scopes
 * into one grant. A single Resolver serves the whole call: resolve() recurses through sets,
 * apply() writes what a permission holds into the grant's tables, and take() hands the grant over
 * at the end. An unknown name or a circle throws, and the half-filled grant goes away with the
 * Resolver.
 */
#include "support/grant_resolution.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "config/permissions/permission_manifests.h"

namespace tarvo::acl {
namespace {

class Resolver {
 public:
  Resolver(const PermissionManifests& catalogue, const GrantTarget& target) : catalogue_(catalogue), target_(target) {}

  // "default" is looked up only as the default set. Any other name is tried as a permission first
  // and then as a set, so a permission hides a set of the same name.
  void resolve(const std::string& facility_key, const std::string& identifier) {
    const auto manifest = catalogue_.find(facility_key);
    if (manifest == catalogue_.end())
      throw GrantResolutionError("unknown permission " + qualified(facility_key, identifier));

    const PermissionSet* set = nullptr;
    if (identifier == "default") {
      if (manifest->second.default_set) set = &*manifest->second.default_set;
    } else if (const auto found = manifest->second.permissions.find(identifier);
               found != manifest->second.permissions.end()) {
      apply(facility_key, found->second);
      return;
    } else if (const auto named = manifest->second.sets.find(identifier); named != manifest->second.sets.end()) {
      set = &named->second;
    }
    if (!set) throw GrantResolutionError("unknown permission " + qualified(facility_key, identifier));

    const std::string name = qualified(facility_key, identifier);
    // Only the sets on the current path are listed. If a names b and b names a, the second a
    // throws; a set reached by two separate branches is no circle and is applied twice.
    if (std::find(open_sets_.begin(), open_sets_.end(), name) != open_sets_.end())
      throw GrantResolutionError("permission sets name each other in a circle at " + name);
    open_sets_.push_back(name);
    for (const auto& member : set->members) {
      // "core:path:default" lives in "core:path"; a bare member lives beside its set.
      const auto colon = member.rfind(':');
      // The split is at the last colon because a facility key may hold colons itself.
      if (colon == std::string::npos)
        resolve(facility_key, member);
      else
        resolve(member.substr(0, colon), member.substr(colon + 1));
    }
    open_sets_.pop_back();
  }

  // Moves the grant out, so it is called once, after the last resolve().
  PermissionGrant take() { return std::move(grant_); }

 private:
  static std::string qualified(const std::string& facility_key, const std::string& identifier) {
    return facility_key + ":" + identifier;
  }

  AllowedCommand entry(std::optional<std::uint64_t> scope_ref) const {
    return {target_.origin, target_.window_patterns, target_.webview_patterns, scope_ref};
  }

  void apply(const std::string& facility_key, const Permission& permission) {
    const std::string word = facility_word(facility_key);
    ScopeLists scopes;
    if (permission.allowed_scopes) scopes.allow = *permission.allowed_scopes;
    if (permission.denied_scopes) scopes.deny = *permission.denied_scopes;

    // A permission without commands is a scope for the whole facility: its lists are appended to
    // what earlier permissions left there.
    if (permission.allowed_commands.empty() && permission.denied_commands.empty()) {
      auto& facility = grant_.facility_scopes[word];
      facility.allow.insert(facility.allow.end(), scopes.allow.begin(), scopes.allow.end());
      facility.deny.insert(facility.deny.end(), scopes.deny.begin(), scopes.deny.end());
      return;
    }

    // Scopes that come with commands bind to those commands alone.
    std::optional<std::uint64_t> scope_ref;
    if (!scopes.allow.empty() || !scopes.deny.empty()) {
      // The table's size is the next free number, 0 for the first scope and 1 for the second; this
      // holds because entries are never removed.
      scope_ref = grant_.scope_table.size();
      grant_.scope_table.emplace(*scope_ref, std::move(scopes));
    }
    for (const auto& command : permission.allowed_commands)
      grant_.allow_table["plugin:" + word + "|" + command].push_back(entry(scope_ref));
    for (const auto& command : permission.denied_commands)
      grant_.deny_table["plugin:" + word + "|" + command].push_back(entry(scope_ref));
  }

  // Both are references, so the catalogue and the target have to outlive the Resolver.
  const PermissionManifests& catalogue_;
  const GrantTarget& target_;
  PermissionGrant grant_;
  std::vector<std::string> open_sets_;
};

}  // namespace

PermissionGrant resolve_grant(const PermissionManifests& catalogue, const std::vector<GrantedIdentifier>& identifiers,
                              const GrantTarget& target) {
  Resolver resolver(catalogue, target);
  for (const auto& granted : identifiers) resolver.resolve(granted.facility_key, granted.identifier);
  return resolver.take();
}

}  // namespace tarvo::acl
