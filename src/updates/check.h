#pragma once

#include <optional>

#include "platform/expected.h"
#include "platform/json.h"
#include "src/updates/pending_update.h"
#include "src/updates/settings.h"

namespace tarvo::updates {

inline constexpr char kNoValidReleaseText[] = "Could not fetch a valid release JSON from the remote";

// One GET of the manifest: an update when it offers a version above the running one, none
// when it does not (or the server answers 204), else the failure text.
[[nodiscard]] Expected<std::optional<AvailableUpdate>> check_manifest(const UpdaterSettings& updater);

// Decides on an already received manifest body (status 200 to 299).
[[nodiscard]] Expected<std::optional<AvailableUpdate>> decide_update(const UpdaterSettings& updater, std::string body);

// {"version","currentVersion","notes","date"} in that order.
[[nodiscard]] OrderedJson app_update_json(const AvailableUpdate& update);

}  // namespace tarvo::updates
