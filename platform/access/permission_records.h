#pragma once

// The permission catalogue as data: every facility the host knows, its named permissions,
// its default set and its named groups. Maps are std::map over std::string, so keys order
// by their bytes ("scope-app-recursive" before "scope-appcache").

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::acl {

// Ordered by the bytes of the key; the transparent compare lets lookups take a string_view.
template <class V>
using ByteMap = std::map<std::string, V, std::less<>>;

// A scope value a facility interprets; the catalogue only uses {"path": "<pattern>"}.
// nlohmann::json keeps object keys sorted, as scope maps must be.
using ScopeEntry = nlohmann::json;

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // Absent and empty differ: only directory-scope permissions carry a list at all.
  std::optional<std::vector<ScopeEntry>> allowed_scopes;
  std::optional<std::vector<ScopeEntry>> denied_scopes;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;

  bool operator==(const Permission&) const = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // built order, not key order

  bool operator==(const PermissionSet&) const = default;
};

// Same shape as a named set; always identified as "default".
struct DefaultPermissionSet : PermissionSet {};

struct PermissionManifest {
  std::optional<DefaultPermissionSet> default_set;
  ByteMap<Permission> permissions;
  ByteMap<PermissionSet> sets;
  std::optional<nlohmann::json> scope_schema;
};

using PermissionManifests = ByteMap<PermissionManifest>;

}  // namespace tarvo::acl
