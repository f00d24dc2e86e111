#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/authority.h"

namespace tarvo::platform {

// What a scope's entries say, before the variables are looked up: the form the access
// authority keeps once per scope. A deny entry that cannot be read is kept as empty.
struct PathPatterns {
  std::vector<std::string> allow;
  std::vector<std::optional<std::string>> deny;
};

[[nodiscard]] PathPatterns read_path_patterns(const acl::ScopeLists& lists);

// The paths the file-system commands may touch, read from scope entries {"path": pattern}.
// A pattern starts with a base-directory variable ("$APPDATA/**"); "*" and "?" stay within
// one level, "**" spans any number. A path is allowed when some allow pattern matches it and
// no deny pattern does; with no allow pattern nothing is allowed.
class PathScope {
 public:
  // Where "$APPDATA" and its kin are; empty for an unknown variable, whose patterns then
  // match nothing (a deny pattern that cannot be read forbids everything instead).
  using VariableLookup = std::function<std::optional<std::string>(std::string_view variable)>;

  PathScope(const std::vector<std::shared_ptr<const PathPatterns>>& readings, const VariableLookup& lookup);

  // `path` must be absolute; it is checked as written (normalized) and with its links resolved.
  [[nodiscard]] bool allows(std::string_view path) const;

 private:
  [[nodiscard]] bool allows_form(const std::string& path) const;

  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
  bool deny_all_ = false;
};

// Shell-style matching of a whole path against a pattern, as described above.
[[nodiscard]] bool path_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace tarvo::platform
