#pragma once

// The resolved grant: which facility command keys a page may call, from which window and
// which kind of page, and the scopes that go with them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/permission_records.h"
#include "platform/access/label_pattern.h"

namespace tarvo::acl {

// Which pages an entry admits: the host's own pages, or remote pages whose address
// matches `url_pattern`.
struct CommandOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url_pattern;  // remote entries only

  static CommandOrigin local() { return {}; }
  static CommandOrigin remote(std::string pattern) { return {Kind::remote, std::move(pattern)}; }
  bool operator==(const CommandOrigin&) const = default;
};

// One way in which a command key may be called.
struct AllowedCommand {
  CommandOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;

  bool operator==(const AllowedCommand&) const = default;
};
using AdmittedEntries = std::vector<AllowedCommand>;

// Scope entries a facility receives for an admitted command.
struct ScopeLists {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;

  bool operator==(const ScopeLists&) const = default;
};

struct PermissionGrant {
  ByteMap<std::vector<AllowedCommand>> allow_table;
  ByteMap<std::vector<AllowedCommand>> deny_table;
  std::map<std::uint64_t, ScopeLists> scope_table;
  ByteMap<ScopeLists> facility_scopes;
  bool own_commands_checked = false;
};

}  // namespace tarvo::acl
