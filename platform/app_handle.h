#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/shared_state.h"

namespace tarvo::platform {

struct AppRecords;

// What commands and facilities may ask of the running application. The GTK backend
// implements it; tests use a fake.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  [[nodiscard]] virtual const AppRecords& records() const = 0;
  // The application data folder (created on first use by whoever writes into it).
  [[nodiscard]] virtual std::filesystem::path data_dir() const = 0;
  [[nodiscard]] virtual SharedState& state() = 0;
  // The program's start arguments, argv[0] included, for restarting.
  [[nodiscard]] virtual const std::vector<std::string>& start_args() const = 0;

  // Sends a host event to every listener of the page. From any thread; never blocks. A name
  // with other characters than letters, digits, "-", "/", ":" and "_" is dropped unsent: its
  // senders go on whether or not an event arrives, so nothing reports it. The payload keeps
  // its members in the order they were set.
  virtual void emit(std::string_view event, OrderedJson payload) = 0;
  // Runs `fn` on the main thread (the window's event loop).
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Starts a detached task on the asynchronous runtime; an exception ends only that task.
  virtual void spawn(std::function<void()> task) = 0;

  // The exit clean-up alone (facilities release what they hold), for a caller that ends the
  // process itself; returns once it has run. From any thread: a worker waits while the main
  // thread runs it. exit and restart do not run it a second time.
  virtual void clean_up_for_exit() {}
  // Exit clean-up, then the process ends with `code`. From any thread.
  virtual void exit(int code) = 0;
  // Exit clean-up, then the program's own executable starts again with the start arguments.
  virtual void restart() = 0;
};

}  // namespace tarvo::platform
