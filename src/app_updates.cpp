#include "src/app_updates.h"

#include <string>

namespace tarvo::updates {

// Until this build carries an updater, the three commands answer from the state alone: a check
// finds nothing to offer, so no update is ever held and download and install have nothing to do.

host::Outcome check_for_update(platform::AppHandle&, PendingUpdate& pending) {
  if (!pending.state.lock()) return failure(std::string(platform::kPoisonedLockText));
  return failure(kUpdateCheckUnavailableText);
}

host::Outcome download_pending_update(platform::AppHandle&, PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return failure(std::string(platform::kPoisonedLockText));
  if ((*guard)->package) return host::Outcome(nullptr);
  if (!(*guard)->update) return failure(kNoPendingUpdateText);
  return failure("update download is not available in this build");
}

std::optional<host::Outcome> install_pending_update(platform::AppHandle&, PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return failure(std::string(platform::kPoisonedLockText));
  if (!(*guard)->update) return failure(kNoPendingUpdateText);
  if (!(*guard)->package) return failure(kUpdateNotDownloadedText);
  return failure("update install is not available in this build");
}

}  // namespace tarvo::updates
