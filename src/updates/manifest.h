#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "src/updates/rfc3339.h"
#include "platform/semver.h"

namespace tarvo::updates {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// The update server's latest.json, read strictly.
struct Manifest {
  platform::Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  PlatformEntry flat;  // used only without "platforms"
};

// Reads a body that is JSON as the manifest. Any key written twice is a failure, and "name"
// stands for "version" (so both together are a repeated "version").
[[nodiscard]] Expected<Manifest> read_manifest(std::string_view body);

// The first platform key that the manifest serves, in the order given; the flat form serves
// the first key outright.
[[nodiscard]] Expected<PlatformEntry> select_platform(const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace tarvo::updates
