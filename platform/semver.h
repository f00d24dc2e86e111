#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace tarvo::platform {

// A semantic version: the program's own, and those the update server writes.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build metadata identifiers

  // major.minor.patch[-pre][+build]
  [[nodiscard]] std::string text() const;
};

// Strict semantic-version syntax; leading "v" characters are dropped first.
[[nodiscard]] Expected<Version> parse_version(std::string_view text);

// Precedence, with build metadata as the last tie-break (a version with build metadata ranks
// above the same version without), so a rebuilt release is still offered.
[[nodiscard]] int compare_versions(const Version& a, const Version& b);

}  // namespace tarvo::platform
