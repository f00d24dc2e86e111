#include "src/dispatcher.h"

#include <memory>
#include <string>
#include <utility>

#include "src/app_updates.h"
#include "src/app_catalog.h"
#include "src/launcher.h"
#include "src/pictures/copy_command.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {

namespace {

using platform::AppHandle;
using platform::CommandCall;
using platform::CommandHandler;

// Nothing waits for the task and nothing cancels it; it answers through the call's resolver.
// A body's refusal is its answer. Should a library throw inside it, that ends only its task,
// and the page still hears why instead of waiting forever; a held update lock is poisoned by
// then: the guard was left during unwinding.
CommandHandler as_task(Expected<void> (*body)(CommandCall&, AppHandle&)) {
  return [body](CommandCall& call, AppHandle& app) -> Expected<void> {
    app.spawn([body, call, &app]() mutable { platform::run_command(body, call, app); });
    return {};
  };
}

// The shared state is registered at start-up before any call can arrive; a missing one is a
// set-up fault that still gets an answer rather than a silent hang.
Expected<std::shared_ptr<updates::PendingUpdate>> pending_of(AppHandle& app) {
  auto pending = app.state().get<updates::PendingUpdate>();
  if (!pending) return failure("update state is not registered");
  return pending;
}

Expected<void> updater_configured(CommandCall& call, AppHandle&) {
  call.resolver.resolve(true);
  return {};
}

Expected<void> read_catalog(CommandCall& call, AppHandle& app) {
  call.resolver.settle(app_catalog::read_catalog(app));
  return {};
}

Expected<void> launch_app(CommandCall& call, AppHandle&) {
  const auto path = platform::require_arg<std::string>(call, "path");
  if (!path) return failure(path.error());
  call.resolver.settle(launcher::launch_app(*path));
  return {};
}

// Answered later from the pictures' own threads: a picture that is slow to read or decode holds up no
// other command, and nothing of it (the reading, the decoding, the answer's Base64) runs on this thread.
Expected<void> picture_copy(CommandCall& call, AppHandle& app) {
  auto request = pictures::copy_request(call);
  if (!request) return failure(request.error());
  const auto copies = app.state().get<pictures::PictureCopies>();
  if (!copies) return failure("picture copies are not registered");
  copies->copy(std::move(*request), call.resolver);
  return {};
}

Expected<void> check_for_update(CommandCall& call, AppHandle& app) {
  const auto pending = pending_of(app);
  if (!pending) return failure(pending.error());
  call.resolver.settle(updates::check_for_update(app, **pending));
  return {};
}

Expected<void> download_pending_update(CommandCall& call, AppHandle& app) {
  const auto pending = pending_of(app);
  if (!pending) return failure(pending.error());
  call.resolver.settle(updates::download_pending_update(app, **pending));
  return {};
}

Expected<void> install_pending_update(CommandCall& call, AppHandle& app) {
  const auto pending = pending_of(app);
  if (!pending) return failure(pending.error());
  if (auto outcome = updates::install_pending_update(app, **pending)) call.resolver.settle(*outcome);
  return {};
}

}  // namespace

const platform::CommandTable& own_commands() {
  static const platform::CommandTable table = {
      {"launch_app", as_task(launch_app)},
      {"read_catalog", read_catalog},
      {"picture_copy", picture_copy},
      {"check_for_update", as_task(check_for_update)},
      {"updater_configured", updater_configured},
      {"install_pending_update", as_task(install_pending_update)},
      {"download_pending_update", as_task(download_pending_update)},
  };
  return table;
}

bool dispatch_command(CommandCall call, AppHandle& app) {
  const platform::CommandRow* row = platform::find_command(own_commands(), call.name);
  if (!row) return false;
  call.command = call.name;
  platform::run_command(row->handler, call, app);
  return true;
}

}  // namespace tarvo::host
