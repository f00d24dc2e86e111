// Runs the update commands in one process, without a window, and prints every answer, event
// and state as one JSON line on standard output:
//   {"step":"check","ok":true,"value":{...}}   {"step":"download","ok":false,"error":"..."}
//   {"event":"app-update-download-progress","payload":{...}}
//   {"state":{"update":"0.2.9","package":1234}}   {"exit":0}
// Usage: tarvo-update-driver [--forward ARG]... STEP...
// Steps: check, download, install, state, downloads2 (two downloads at once), poison (a task
// fails while it holds the update lock) and pause (prints {"paused":true} and waits for a line
// on standard input, so a test can change the server between steps).

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/asset_store.h"
#include "platform/app_handle.h"
#include "src/app_updates.h"

namespace {

using tarvo::OrderedJson;

// Held for each whole line. The two threads of downloads2 can both reach print through emit, and a
// reader that takes one JSON object per line could not parse mixed output.
std::mutex print_mutex;

// Indent -1 keeps the object on one line. The replace handler turns invalid UTF-8 into U+FFFD
// where dump would otherwise throw. std::endl flushes, so a test reading through a pipe sees
// {"paused":true} before it has to answer.
void print(const OrderedJson& line) {
  std::lock_guard<std::mutex> hold(print_mutex);
  std::cout << line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) << std::endl;
}

class DriverApp final : public tarvo::platform::AppHandle {
 public:
  DriverApp(const tarvo::config::AppContext& context, std::vector<std::string> start_args)
      : records_(tarvo::config::platform_records(context)), start_args_(std::move(start_args)) {}
  [[nodiscard]] const tarvo::platform::AppRecords& records() const override { return records_; }
  [[nodiscard]] std::filesystem::path data_dir() const override { return std::filesystem::temp_directory_path(); }
  [[nodiscard]] tarvo::platform::SharedState& state() override { return state_; }
  [[nodiscard]] const std::vector<std::string>& start_args() const override { return start_args_; }
  // Called on whichever thread reports the event. The flag is set before the line is printed, so
  // downloads2 may start its second download slightly before the first progress line appears.
  void emit(std::string_view event, OrderedJson payload) override {
    if (event == "app-update-download-progress") progressed = true;
    OrderedJson line = OrderedJson::object();
    line["event"] = event;
    line["payload"] = std::move(payload);
    print(line);
  }
  // There is no main loop here, so fn runs at once on the calling thread and has finished when
  // this returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
  // Ends the process from any thread, so the steps still to come do not run. _exit skips static
  // destructors and stdio flushing, hence the explicit flush before it.
  void exit(int code) override {
    print(OrderedJson{{"exit", code}});
    std::fflush(nullptr);
    ::_exit(code);
  }
  // Nothing is started again; a restart shows up as {"exit":0}.
  void restart() override { exit(0); }

  // Written by a download thread and polled by main, hence atomic. It stays true until downloads2
  // clears it.
  std::atomic<bool> progressed{false};

 private:
  tarvo::platform::AppRecords records_;
  tarvo::platform::SharedState state_;
  std::vector<std::string> start_args_;
};

void print_outcome(const std::string& step, const tarvo::host::Outcome& outcome) {
  OrderedJson line = OrderedJson::object();
  line["step"] = step;
  line["ok"] = outcome.has_value();
  if (outcome)
    line["value"] = *outcome;
  else
    line["error"] = outcome.error();
  print(line);
}

// The lock is held until return, so update and package come from the same moment. An absent one
// prints as null, and a package is shown by its size only. When the lock is refused, as after the
// poison step, the line is {"state":"poisoned"}.
void print_state(tarvo::updates::PendingUpdate& pending) {
  OrderedJson state = OrderedJson::object();
  auto guard = pending.state.lock();
  if (!guard) {
    print(OrderedJson{{"state", "poisoned"}});
    return;
  }
  state["update"] = (*guard)->update ? OrderedJson((*guard)->update->version.text()) : OrderedJson(nullptr);
  state["package"] = (*guard)->package ? OrderedJson((*guard)->package->size()) : OrderedJson(nullptr);
  print(OrderedJson{{"state", state}});
}

// Carries the result, or the exception's text, out of the configuration thread. It lives on the
// starter's stack, so the starter must join before it returns.
struct ContextJob {
  std::optional<tarvo::config::AppContext> context;
  std::string error;
};

// The real configuration, built on a thread with the stack it needs (as the host does).
std::optional<tarvo::config::AppContext> build_configuration(std::string& error) {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // std::thread cannot be given a stack size, which is why pthreads are used directly; this asks
  // for 8 MiB.
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int failed = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<ContextJob*>(data);
        // An exception leaving a thread's start function would terminate the process, so its text
        // is handed back through the job instead.
        try {
          job->context.emplace(tarvo::config::build_context(tarvo::config::embedded_asset_store()));
        } catch (const std::exception& e) {
          job->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // With no thread started there is nothing to join, so this must return before pthread_join.
  if (failed) {
    error = "could not start the configuration thread";
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  error = job.error;
  // Empty when build_context threw; error then holds the reason.
  return std::move(job.context);
}

}  // namespace

// Splits the arguments first, then runs the steps in order. For "--forward --x check" start_args
// becomes {argv[0], "--x"} and steps {"check"}. A trailing --forward without a value counts as a
// step and ends in "unknown step". Returns 101 when the configuration fails and 2 for an unknown
// step.
int main(int argc, char** argv) {
  std::vector<std::string> start_args{argv[0]};
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--forward" && i + 1 < argc) {
      start_args.emplace_back(argv[++i]);
    } else {
      steps.push_back(arg);
    }
  }
  std::string error;
  auto context = build_configuration(error);
  if (!context) {
    std::fprintf(stderr, "configuration failed: %s\n", error.c_str());
    return 101;
  }
  DriverApp app(*context, start_args);
  // Shared by all steps, so what check leaves here is what download, install and state work on.
  tarvo::updates::PendingUpdate pending;
  for (const auto& step : steps) {
    if (step == "check") {
      print_outcome(step, tarvo::updates::check_for_update(app, pending));
    } else if (step == "download") {
      print_outcome(step, tarvo::updates::download_pending_update(app, pending));
    } else if (step == "downloads2") {
      std::optional<tarvo::host::Outcome> first;
      std::optional<tarvo::host::Outcome> second;
      // The second starts once the first has received its first chunk, so it meets a download
      // under way however busy the machine is.
      app.progressed = false;
      std::thread a([&] { first = tarvo::updates::download_pending_update(app, pending); });
      // The limit keeps the driver from waiting forever when the first download ends without any
      // progress event; the second then starts anyway.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!app.progressed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::thread b([&] { second = tarvo::updates::download_pending_update(app, pending); });
      // Both are joined before either optional is read, and the first's answer is printed first
      // whichever finished sooner.
      a.join();
      b.join();
      print_outcome("download", *first);
      print_outcome("download", *second);
    } else if (step == "install") {
      auto outcome = tarvo::updates::install_pending_update(app, pending);
      // An empty result means the install returned without an answer, which is reported apart from
      // success and error.
      if (outcome)
        print_outcome(step, *outcome);
      else
        print(OrderedJson{{"step", step}, {"returned", "no answer"}});
    } else if (step == "state") {
      print_state(pending);
    } else if (step == "poison") {
      // The guard is destroyed while the exception unwinds, which is how the lock is left by a
      // failed task. The catch lets later steps run against it.
      try {
        auto guard = pending.state.lock();
        throw std::runtime_error("a task failed while holding the update lock");
      } catch (const std::runtime_error&) {
      }
    } else if (step == "pause") {
      print(OrderedJson{{"paused", true}});
      std::string line;
      // Also returns at end of input, so a closed standard input does not hang the driver.
      std::getline(std::cin, line);
    } else {
      // Steps are checked only when reached, so those before the unknown one have already run.
      std::fprintf(stderr, "unknown step: %s\n", step.c_str());
      return 2;
    }
  }
  return 0;
}
