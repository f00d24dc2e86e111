#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/poisonable_mutex.h"

namespace tarvo::updates {

// An update that a check found on the update server.
struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string download_url;
  std::string signature;  // minisign signature of the package, as the manifest gives it
};

// The two values are independent: a check replaces the update and drops old bytes, a
// download adds bytes beside the update it was made for.
struct PendingUpdateState {
  std::optional<AvailableUpdate> update;
  std::optional<std::vector<std::uint8_t>> package;  // verified package bytes, memory only
};

// The one process-wide update state the update commands share. Nobody holds the lock while
// waiting on the network; a task that throws while holding it leaves it poisoned.
struct PendingUpdate {
  platform::PoisonableMutex<PendingUpdateState> state;
};

}  // namespace tarvo::updates
