#pragma once

#include <optional>

#include "platform/app_handle.h"
#include "src/command_outcome.h"
#include "src/updates/pending_update.h"

namespace tarvo::updates {

// Bodies of the asynchronous update commands; they run on the task runtime.
[[nodiscard]] host::Outcome check_for_update(platform::AppHandle& app, PendingUpdate& pending);
[[nodiscard]] host::Outcome download_pending_update(platform::AppHandle& app, PendingUpdate& pending);
// None on success: the installer runs and the program is on its way out, so nobody is left to
// answer. A failure, a start that did not happen included, is answered and the program stays.
[[nodiscard]] std::optional<host::Outcome> install_pending_update(platform::AppHandle& app, PendingUpdate& pending);

}  // namespace tarvo::updates
