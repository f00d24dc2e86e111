#include "src/updates/pending_update.h"

namespace tarvo::updates {

namespace {

Failure poisoned() { return fail(std::string(platform::kPoisonedLockText)); }

}  // namespace

Status clear_pending_update(PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update.reset();
  (*guard)->package.reset();
  return ok();
}

Status offer_update(PendingUpdate& pending, AvailableUpdate update) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update = std::move(update);
  (*guard)->package.reset();
  return ok();
}

Result<std::optional<AvailableUpdate>> take_for_download(PendingUpdate& pending) {
  {
    auto guard = pending.state.lock();
    if (!guard) return poisoned();
    if ((*guard)->package) return std::optional<AvailableUpdate>();
    if (!(*guard)->update) return fail(kNoPendingUpdateText);
  }
  // A second passage: whatever happened in between, only an update still there is taken.
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  if (!(*guard)->update) return fail(kNoPendingUpdateText);
  std::optional<AvailableUpdate> taken = std::move((*guard)->update);
  (*guard)->update.reset();
  return taken;
}

Status finish_download(PendingUpdate& pending, AvailableUpdate update, Result<PackageBytes> bytes,
                       const std::function<void()>& announce) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update = std::move(update);
  if (!bytes) {
    (*guard)->package.reset();
    return bytes.failure();
  }
  (*guard)->package = std::move(*bytes);
  if (announce) announce();
  return ok();
}

Result<std::pair<AvailableUpdate, PackageBytes>> take_for_install(PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  if (!(*guard)->update) return fail(kNoPendingUpdateText);
  AvailableUpdate update = std::move(*(*guard)->update);
  (*guard)->update.reset();
  if (!(*guard)->package) return fail(kUpdateNotDownloadedText);
  PackageBytes bytes = std::move(*(*guard)->package);
  (*guard)->package.reset();
  return std::make_pair(std::move(update), std::move(bytes));
}

}  // namespace tarvo::updates
