#pragma once

#include <optional>

#include "platform/app_handle.h"
#include "src/command_outcome.h"
#include "src/pending_update.h"

namespace tarvo::updates {

inline constexpr char kNoPendingUpdateText[] = "no pending update";
inline constexpr char kUpdateNotDownloadedText[] = "update not downloaded";
inline constexpr char kUpdateCheckUnavailableText[] = "update check is not available in this build";

// Bodies of the asynchronous update commands; they run on the task runtime.
[[nodiscard]] host::Outcome check_for_update(platform::AppHandle& app, PendingUpdate& pending);
[[nodiscard]] host::Outcome download_pending_update(platform::AppHandle& app, PendingUpdate& pending);
// None on success: the program is on its way out and nobody is left to answer.
[[nodiscard]] std::optional<host::Outcome> install_pending_update(platform::AppHandle& app, PendingUpdate& pending);

}  // namespace tarvo::updates
