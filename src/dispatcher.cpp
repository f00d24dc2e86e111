#include "src/dispatcher.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "src/app_updates.h"
#include "src/catalog.h"
#include "src/launcher.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {

namespace {

enum class OwnCommand {
  launch_app,
  read_catalog,
  check_for_update,
  updater_configured,
  install_pending_update,
  download_pending_update,
};

// Each own command has a length of its own, so one length test picks the only candidate and
// one comparison settles it.
bool match(std::string_view name, OwnCommand& out) {
  auto is = [&](std::string_view expected, OwnCommand command) {
    if (name != expected) return false;
    out = command;
    return true;
  };
  switch (name.size()) {
    case 10: return is("launch_app", OwnCommand::launch_app);
    case 12: return is("read_catalog", OwnCommand::read_catalog);
    case 16: return is("check_for_update", OwnCommand::check_for_update);
    case 18: return is("updater_configured", OwnCommand::updater_configured);
    case 22: return is("install_pending_update", OwnCommand::install_pending_update);
    case 23: return is("download_pending_update", OwnCommand::download_pending_update);
    default: return false;
  }
}

std::shared_ptr<updates::PendingUpdate> pending_of(platform::AppHandle& app) {
  return app.state().get<updates::PendingUpdate>();
}

// The shared state is registered at start-up before any call can arrive; a missing one is a
// set-up fault that still gets an answer rather than a silent hang.
constexpr char kNoPendingStateText[] = "update state is not registered";

void run_task(OwnCommand command, const platform::CommandCall& call, platform::AppHandle& app) {
  if (command == OwnCommand::launch_app) {
    auto path = platform::get_arg<std::string>(call, "launch_app", "path");
    if (!path) {
      call.resolver.reject(path.error);
      return;
    }
    launcher::launch_app(*path.value).answer(call.resolver);
    return;
  }

  auto pending = pending_of(app);
  if (!pending) {
    call.resolver.reject(kNoPendingStateText);
    return;
  }
  switch (command) {
    case OwnCommand::check_for_update:
      updates::check_for_update(app, *pending).answer(call.resolver);
      break;
    case OwnCommand::download_pending_update:
      updates::download_pending_update(app, *pending).answer(call.resolver);
      break;
    case OwnCommand::install_pending_update:
      if (auto failure = updates::install_pending_update(app, *pending)) failure->answer(call.resolver);
      break;
    default:
      break;
  }
}

}  // namespace

bool dispatch_command(platform::CommandCall call, platform::AppHandle& app) {
  OwnCommand command{};
  if (!match(call.name, command)) return false;

  switch (command) {
    case OwnCommand::updater_configured:
      call.resolver.resolve(true);
      return true;
    case OwnCommand::read_catalog:
      catalog::read_catalog(app).answer(call.resolver);
      return true;
    default:
      break;
  }

  // Nothing waits for the task and nothing cancels it; it answers through the call's resolver.
  app.spawn([command, call = std::move(call), &app] {
    // A body that throws ends only its task, and the page still hears why instead of waiting
    // forever. A held update lock is poisoned by then: the guard was left during unwinding.
    try {
      run_task(command, call, app);
    } catch (const std::exception& e) {
      call.resolver.reject(e.what());
    } catch (...) {
      call.resolver.reject("command failed");
    }
  });
  return true;
}

}  // namespace tarvo::host
