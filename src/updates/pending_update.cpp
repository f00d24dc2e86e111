/*
 * Moves an update and its package bytes through one locked record. offer_update fills it,
 * take_for_download takes the update out, finish_download puts it back with or without bytes, and
 * take_for_install removes both; clear_pending_update empties it at any point. Each function
 * answers a poisoned lock before it touches the state.
 */
#include "src/updates/pending_update.h"

namespace tarvo::updates {

namespace {

std::unexpected<std::string> poisoned() { return failure(std::string(platform::kPoisonedLockText)); }

}  // namespace

Expected<void> clear_pending_update(PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update.reset();
  (*guard)->package.reset();
  return {};
}

Expected<void> offer_update(PendingUpdate& pending, AvailableUpdate update) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update = std::move(update);
  (*guard)->package.reset();
  return {};
}

Expected<std::optional<AvailableUpdate>> take_for_download(PendingUpdate& pending) {
  {
    auto guard = pending.state.lock();
    if (!guard) return poisoned();
    // An empty optional inside a success means the package is already here, which callers must
    // tell apart from a failure.
    if ((*guard)->package) return std::optional<AvailableUpdate>();
    if (!(*guard)->update) return failure(kNoPendingUpdateText);
  }
  // A second passage: whatever happened in between, only an update still there is taken.
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  if (!(*guard)->update) return failure(kNoPendingUpdateText);
  // A moved-from optional still counts as filled; without the reset below, a second call would
  // take an emptied update.
  std::optional<AvailableUpdate> taken = std::move((*guard)->update);
  (*guard)->update.reset();
  return taken;
}

Expected<void> finish_download(PendingUpdate& pending, AvailableUpdate update, Expected<PackageBytes> bytes,
                               const std::function<void()>& announce) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  (*guard)->update = std::move(update);
  // The update is already back in the record, so a failed download can be tried again.
  if (!bytes) {
    (*guard)->package.reset();
    return std::unexpected(bytes.error());
  }
  (*guard)->package = std::move(*bytes);
  // Runs with the lock held, so the callback must not call the functions here, which take the same
  // lock.
  if (announce) announce();
  return {};
}

Expected<std::pair<AvailableUpdate, PackageBytes>> take_for_install(PendingUpdate& pending) {
  auto guard = pending.state.lock();
  if (!guard) return poisoned();
  // An update that is offered but not downloaded yet is nothing to install; the offer stays for
  // the download that is still to come.
  if (!(*guard)->update || !(*guard)->package) return failure(kNoPendingUpdateText);
  AvailableUpdate update = std::move(*(*guard)->update);
  (*guard)->update.reset();
  PackageBytes bytes = std::move(*(*guard)->package);
  (*guard)->package.reset();
  return std::make_pair(std::move(update), std::move(bytes));
}

}  // namespace tarvo::updates
