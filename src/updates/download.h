#pragma once

#include <functional>

#include "platform/expected.h"
#include "platform/json.h"
#include "src/updates/pending_update.h"

namespace tarvo::updates {

// Receives the progress payload of every chunk, in order.
using ProgressSink = std::function<void(OrderedJson payload)>;

// Fetches the update's package and checks its signature against the updater's key once the
// whole package is in; nothing of it is trusted before.
[[nodiscard]] Expected<PackageBytes> fetch_package(const AvailableUpdate& update, const ProgressSink& progress);

}  // namespace tarvo::updates
