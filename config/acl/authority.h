#pragma once

// Placeholder interface; the access-policy work replaces the body of this file while keeping
// these names and signatures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::acl {

// The kind of page a call comes from.
struct CallOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  std::string url;  // the calling page's address (kept for remote pages)

  // Only the host's own scheme and host ("tarvo://localhost") are local.
  static CallOrigin classify(std::string_view page_url);
};

struct AllowedCommand {};  // the grant's entry; filled in by the grant
using AdmittedEntries = std::vector<AllowedCommand>;

// Scope entries a facility receives for an admitted command.
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// What the bridge does with one call.
struct Decision {
  enum class Route { facility, own_command, refused };
  Route route = Route::refused;
  std::string facility_word;  // facility calls: the word before the bar
  std::string command;        // facility calls: the command after the bar ("" without a bar)
  AdmittedEntries entries;    // facility calls: the admitting entries
  std::string refusal;        // refused calls: "Command <name> not allowed by ACL"
};

class AccessAuthority {
 public:
  // The whole decision for one call; thread-safe.
  [[nodiscard]] Decision decide(std::string_view name, std::string_view window_label,
                                std::string_view webview_label, const CallOrigin& origin) const;
  [[nodiscard]] std::optional<ScopeLists> facility_scope(std::string_view facility_word) const;
  [[nodiscard]] std::vector<ScopeLists> command_scopes(const AdmittedEntries& entries) const;
};

}  // namespace tarvo::acl
