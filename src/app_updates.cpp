#include "src/app_updates.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/updates/check.h"
#include "src/updates/download.h"
#include "src/updates/install.h"

namespace tarvo::updates {

host::Outcome check_for_update(platform::AppHandle& app, PendingUpdate& pending) {
  auto updater = build_updater(updater_settings(app.records(), build_values()));
  if (!updater) return std::unexpected(updater.error());
  // No lock while the network is waited on; a failed check leaves the record as it was.
  auto found = check_manifest(*updater);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    if (Expected<void> cleared = clear_pending_update(pending); !cleared) return std::unexpected(cleared.error());
    return host::Outcome(nullptr);
  }
  OrderedJson answer = app_update_json(**found);
  if (Expected<void> stored = offer_update(pending, std::move(**found)); !stored)
    return std::unexpected(stored.error());
  return host::Outcome(std::move(answer));
}

host::Outcome download_pending_update(platform::AppHandle& app, PendingUpdate& pending) {
  auto taken = take_for_download(pending);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return host::Outcome(nullptr);  // the package is already here
  AvailableUpdate update = std::move(**taken);
  auto bytes = fetch_package(
      update, [&app](OrderedJson payload) { app.emit("app-update-download-progress", std::move(payload)); });
  const auto announce = [&app] { app.emit("app-update-download-finished", nullptr); };
  Expected<void> stored = finish_download(pending, std::move(update), std::move(bytes), announce);
  if (!stored) return std::unexpected(stored.error());
  return host::Outcome(nullptr);
}

std::optional<host::Outcome> install_pending_update(platform::AppHandle& app, PendingUpdate& pending) {
  auto taken = take_for_install(pending);
  if (!taken) return std::unexpected(taken.error());
  auto [update, bytes] = std::move(*taken);

  const auto& start_args = app.start_args();
  const std::vector<std::string> forwarded(start_args.empty() ? start_args.end() : start_args.begin() + 1,
                                           start_args.end());
  std::error_code error;
  const std::filesystem::path temp_root = std::filesystem::temp_directory_path(error);
  if (error) return failure(error.message());
  auto request = prepare_installer(update, bytes, forwarded, temp_root);
  PackageBytes().swap(bytes);  // the package is on disk now, or refused
  if (!request) return std::unexpected(request.error());

  // The program ends only once the installer has really started; a start that fails is
  // answered like any other failure and the program carries on.
  if (Expected<void> started = start_installer(*request); !started) {
    std::filesystem::remove_all(request->folder, error);
    return std::unexpected(started.error());
  }
  app.exit(0);  // the exit clean-up runs, then the process ends with 0
  return std::nullopt;
}

}  // namespace tarvo::updates
