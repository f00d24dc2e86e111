#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "platform/poisonable_mutex.h"
#include "src/updates/rfc3339.h"
#include "src/updates/semver.h"
#include "src/updates/settings.h"

namespace tarvo::updates {

inline constexpr char kNoPendingUpdateText[] = "no pending update";

// An update a check found: the selected platform's package and what the updater that found
// it carried (its settings travel with it to the download and the install).
struct AvailableUpdate {
  Version version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::string download_url;
  std::string signature;  // Base64 of the package's .minisig file
  std::string manifest;   // as the server sent it
  UpdaterSettings settings;
};

using PackageBytes = std::vector<std::uint8_t>;

// Independent values: a check replaces the update and drops old bytes, a download adds
// bytes beside the update it was made for. The bytes always belong to the update beside them.
struct PendingUpdateState {
  std::optional<AvailableUpdate> update;
  std::optional<PackageBytes> package;  // verified, memory only
};

// The one process-wide update state. Nobody holds the lock while waiting on the network or on
// another task; a task that throws while holding it leaves it poisoned for good.
struct PendingUpdate {
  platform::PoisonableMutex<PendingUpdateState> state;
};

// Each move below is one passage under the lock; a poisoned lock answers its text and changes
// nothing.

// A check that offers nothing: both values go.
[[nodiscard]] Expected<void> clear_pending_update(PendingUpdate& pending);
// A check that offers an update: it replaces the record, any downloaded bytes dropped.
[[nodiscard]] Expected<void> offer_update(PendingUpdate& pending, AvailableUpdate update);

// Start of a download: none when the package is already held (nothing to do), else the update
// taken out of the record for the length of the download.
[[nodiscard]] Expected<std::optional<AvailableUpdate>> take_for_download(PendingUpdate& pending);
// End of a download: the update goes back, with its bytes when `bytes` holds them (then
// `announce` runs before the lock is let go) and with none otherwise. The answer is the
// download's own failure, or the poisoned lock's.
[[nodiscard]] Expected<void> finish_download(PendingUpdate& pending, AvailableUpdate update,
                                             Expected<PackageBytes> bytes, const std::function<void()>& announce);

// Start of an install: both values taken out, or "no pending update" and nothing changes
// while either is missing.
[[nodiscard]] Expected<std::pair<AvailableUpdate, PackageBytes>> take_for_install(PendingUpdate& pending);

}  // namespace tarvo::updates
