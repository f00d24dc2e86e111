#pragma once

// The access decision taken for every call of the command bridge before it is routed.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/access/call_origin.h"
#include "platform/access/permission_records.h"
#include "platform/access/grant.h"

namespace tarvo::acl {

// What the bridge does with one call.
struct Decision {
  enum class Route { facility, own_command, refused };
  Route route = Route::refused;
  std::string facility_word;  // facility calls: the word before the bar
  std::string command;        // facility calls: the command after the bar ("" without a bar)
  AdmittedEntries entries;    // facility calls: the admitting entries
  std::string refusal;        // refused calls: "Command <name> not allowed by ACL"
};

// The answer a refused call gets.
[[nodiscard]] std::string refusal_text(std::string_view name);

class AccessAuthority {
 public:
  // The manifests ride along for whoever inspects the policy; decisions read only the grant.
  AccessAuthority(PermissionManifests manifests, PermissionGrant grant);

  // The whole decision for one call; thread-safe.
  [[nodiscard]] Decision decide(std::string_view name, std::string_view window_label, std::string_view webview_label,
                                const CallOrigin& origin) const;

  // Copies of the key's entries that match the call; empty when nothing admits it.
  [[nodiscard]] AdmittedEntries admitted_entries(std::string_view key, std::string_view window_label,
                                                 std::string_view webview_label, const CallOrigin& origin) const;
  [[nodiscard]] bool own_commands_checked() const;

  [[nodiscard]] std::optional<ScopeLists> facility_scope(std::string_view facility_word) const;
  [[nodiscard]] std::vector<ScopeLists> command_scopes(const AdmittedEntries& entries) const;

  // A facility's own reading of its facility scope, made once per facility and reading type
  // and shared afterwards; empty when the grant gives the facility no scope. `read` runs under
  // the authority's lock, so it must not call back into the authority.
  template <class T>
  [[nodiscard]] std::shared_ptr<const T> facility_scope_as(std::string_view facility_word,
                                                           const std::function<T(const ScopeLists&)>& read) const {
    return std::static_pointer_cast<const T>(
        cached_reading(ScopeKey(std::string(facility_word)), std::type_index(typeid(T)), erase(read)));
  }

  // The same for the command scopes of admitted entries, one reading per scope id.
  template <class T>
  [[nodiscard]] std::vector<std::shared_ptr<const T>> command_scopes_as(
      const AdmittedEntries& entries, const std::function<T(const ScopeLists&)>& read) const {
    std::vector<std::shared_ptr<const T>> readings;
    for (const auto& entry : entries) {
      if (!entry.scope_ref) continue;
      if (auto reading = cached_reading(ScopeKey(*entry.scope_ref), std::type_index(typeid(T)), erase(read)))
        readings.push_back(std::static_pointer_cast<const T>(std::move(reading)));
    }
    return readings;
  }

  [[nodiscard]] const PermissionManifests& manifests() const { return manifests_; }

 private:
  using Reader = std::function<std::shared_ptr<const void>(const ScopeLists&)>;
  using ScopeKey = std::variant<std::uint64_t, std::string>;  // scope id, or facility word

  template <class T>
  static Reader erase(const std::function<T(const ScopeLists&)>& read) {
    return [&read](const ScopeLists& lists) -> std::shared_ptr<const void> {
      return std::make_shared<const T>(read(lists));
    };
  }
  [[nodiscard]] std::shared_ptr<const void> cached_reading(const ScopeKey& key, std::type_index type,
                                                           const Reader& read) const;

  const PermissionManifests manifests_;  // kept whole; no decision reads it
  const ByteMap<std::vector<AllowedCommand>> allow_table_;
  const ByteMap<std::vector<AllowedCommand>> deny_table_;
  const std::map<std::uint64_t, ScopeLists> scope_table_;
  const ByteMap<ScopeLists> facility_scopes_;
  const bool own_commands_checked_;

  // The tables never change after construction, so lookups need no lock; only the caches do.
  mutable std::mutex mutex_;
  mutable std::map<std::pair<ScopeKey, std::type_index>, std::shared_ptr<const void>> readings_;
};

}  // namespace tarvo::acl
