#include "platform/facilities/path_scope.h"

#include <filesystem>

#include "platform/facilities/posix_path.h"

namespace tarvo::platform {

namespace {

// The pattern an entry names: {"path": pattern} or the pattern alone; empty when unreadable.
std::optional<std::string> pattern_of(const acl::ScopeEntry& entry) {
  const acl::ScopeEntry* path = nullptr;
  if (entry.is_object()) {
    auto it = entry.find("path");
    if (it != entry.end()) path = &*it;
  } else if (entry.is_string()) {
    path = &entry;
  }
  if (!path || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

// The pattern with its variable replaced; empty when it cannot be read.
std::optional<std::string> expand(std::string pattern, const PathScope::VariableLookup& lookup) {
  if (!pattern.empty() && pattern.front() == '$') {
    std::size_t slash = pattern.find('/');
    std::string variable = pattern.substr(0, slash);
    auto base = lookup(variable);
    if (!base) return std::nullopt;
    std::error_code ec;
    std::string real = std::filesystem::weakly_canonical(*base, ec).string();
    if (ec || real.empty()) real = *base;
    pattern = real + (slash == std::string::npos ? "" : pattern.substr(slash));
  }
  if (!posix_path::is_absolute(pattern)) return std::nullopt;
  std::string normalized = posix_path::normalize(pattern);
  if (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

bool match_from(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    if (p.substr(0, 2) == "**") {
      std::string_view rest = p.substr(2);
      for (std::size_t i = 0; i <= s.size(); ++i)
        if (match_from(rest, s.substr(i))) return true;
      return false;
    }
    if (p.front() == '*') {
      std::string_view rest = p.substr(1);
      for (std::size_t i = 0; i <= s.size(); ++i) {
        if (match_from(rest, s.substr(i))) return true;
        if (i < s.size() && s[i] == '/') break;
      }
      return false;
    }
    if (s.empty()) return false;
    if (p.front() == '?' ? s.front() == '/' : p.front() != s.front()) return false;
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

}  // namespace

bool path_pattern_matches(std::string_view pattern, std::string_view path) { return match_from(pattern, path); }

PathPatterns read_path_patterns(const acl::ScopeLists& lists) {
  PathPatterns patterns;
  for (const auto& entry : lists.allow)
    if (auto pattern = pattern_of(entry)) patterns.allow.push_back(std::move(*pattern));
  for (const auto& entry : lists.deny) patterns.deny.push_back(pattern_of(entry));
  return patterns;
}

PathScope::PathScope(const std::vector<std::shared_ptr<const PathPatterns>>& readings, const VariableLookup& lookup) {
  for (const auto& reading : readings) {
    for (const auto& pattern : reading->allow)
      if (auto expanded = expand(pattern, lookup)) allow_.push_back(std::move(*expanded));
    for (const auto& pattern : reading->deny) {
      if (auto expanded = pattern ? expand(*pattern, lookup) : std::nullopt) {
        deny_.push_back(std::move(*expanded));
      } else {
        deny_all_ = true;
      }
    }
  }
}

bool PathScope::allows_form(const std::string& path) const {
  bool allowed = false;
  for (const auto& pattern : allow_) allowed = allowed || path_pattern_matches(pattern, path);
  if (!allowed) return false;
  for (const auto& pattern : deny_)
    if (path_pattern_matches(pattern, path)) return false;
  return true;
}

bool PathScope::allows(std::string_view path) const {
  if (deny_all_ || allow_.empty() || !posix_path::is_absolute(path)) return false;
  std::string written = posix_path::normalize(path);
  if (written.size() > 1 && written.back() == '/') written.pop_back();
  // A link inside an allowed folder may point anywhere: its target must be allowed too.
  std::error_code ec;
  std::string real = std::filesystem::weakly_canonical(written, ec).string();
  if (ec) return false;
  if (real.size() > 1 && real.back() == '/') real.pop_back();
  return allows_form(written) && allows_form(real);
}

}  // namespace tarvo::platform
