#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/app_records.h"
#include "platform/call_router.h"
#include "platform/facility.h"
#include "platform/shared_state.h"

namespace tarvo::platform {

// Everything a built application holds apart from its window system: read by the backend,
// which owns the window, the page and the event loop.
struct AppCore {
  AppRecords records;
  std::vector<std::unique_ptr<Facility>> facilities;  // in registration order
  SharedState state;
  Dispatcher dispatcher;
  std::vector<std::string> start_args;
  std::unique_ptr<CallRouter> router;  // set once every facility is in place
  bool allow_automation = false;       // WebDriver may drive the window (test builds only)

  // Runs every facility's exit clean-up, once, in reverse registration order.
  void shut_down_facilities();

 private:
  bool shut_down_ = false;
};

// A window system that runs a built application (GTK today).
class Backend {
 public:
  virtual ~Backend() = default;
  // Runs the event loop until the window closes or the process is told to exit or restart;
  // the process ends there, so it returns only the exit code of a loop that stopped on its own.
  virtual int run() = 0;
};

// Called once while the application is built: adds the facilities that need the window system
// to `core.facilities` and returns the backend. Throws when the window system cannot start.
using BackendFactory = std::function<std::unique_ptr<Backend>(AppCore& core)>;

class App {
 public:
  App(std::unique_ptr<AppCore> core, std::unique_ptr<Backend> backend);
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;

  // Runs the window's event loop on the calling thread, which must be the process's first.
  int run();
  [[nodiscard]] AppCore& core() { return *core_; }

 private:
  std::unique_ptr<AppCore> core_;
  std::unique_ptr<Backend> backend_;
};

// A start-up failure of the builder: the application could not be assembled.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& facility(std::unique_ptr<Facility> facility);

  // Registers one shared value of type T; a second value of the same type is refused.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    if (!core_->state.manage<T>(std::move(value))) throw BuildError("state of this type is already managed");
    return *this;
  }

  AppBuilder& dispatcher(Dispatcher dispatcher);
  // The program's command line, argv[0] first, kept for restarting.
  AppBuilder& start_args(std::vector<std::string> args);

  // Lets a WebDriver session take the window over. Only test builds of the program call it.
  AppBuilder& allow_automation();

  // Builds on the platform's window system. Throws BuildError (or the window system's own
  // failure) when the application cannot be built.
  App build(AppRecords records);
  App build(AppRecords records, const BackendFactory& backend);

 private:
  std::unique_ptr<AppCore> core_;
};

}  // namespace tarvo::platform
