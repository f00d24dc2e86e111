#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: none
  std::string build;  // empty: none

  // The version text as it was written, e.g. "0.2.8".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; throws std::invalid_argument on anything else.
[[nodiscard]] SemanticVersion parse_semantic_version(std::string_view text);

struct PackageIdentity {
  std::string name = "Tarvo";
  SemanticVersion version;
  std::string authors = "tarvo_app";
  std::string description = "Tarvo desktop";
  std::string package_name = "tarvo-app";
};

}  // namespace tarvo::config
