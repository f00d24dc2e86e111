#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/glib/main_loop.h"
#include "platform/process_restart.h"

namespace tarvo::platform::gtk {

void GtkBackend::clean_up_for_exit() {
  if (on_main_thread()) {
    core_.shut_down_facilities();
    return;
  }
  // The facilities are the main thread's; the caller waits for it. A task the loop drops
  // unrun breaks the promise, which ends the wait too.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  glib::post([this, done] {
    core_.shut_down_facilities();
    done->set_value();
  });
  finished.wait();
}

void GtkBackend::exit(int code) {
  if (on_main_thread()) end_process(Ending::exit, code);
  end_from_worker(Ending::exit, code);
}

void GtkBackend::restart() {
  if (on_main_thread()) end_process(Ending::restart, 0);
  end_from_worker(Ending::restart, 0);
}

void GtkBackend::end_from_worker(Ending ending, int code) {
  glib::post([this, ending, code] { end_process(ending, code); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkBackend::end_process(Ending ending, int code) {
  ending_ = true;
  core_.shut_down_facilities();
  std::fflush(nullptr);
  if (ending == Ending::restart) {
    // The program's own path, not /proc/self/exe: that would run the image this process was
    // loaded from even after an update replaced the file, and would show as "exe" in process lists.
    std::vector<char*> argv;
    if (core_.start_args.empty()) argv.push_back(program_path_.data());
    for (std::string& arg : core_.start_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    close_on_exec_all();
    execv(program_path_.c_str(), argv.data());
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    std::fflush(stderr);
    _exit(1);
  }
  // The loop is over and the facilities have let go: nothing else may wait on the task
  // threads, which may still be inside a long wait of their own.
  _exit(code);
}

}  // namespace tarvo::platform::gtk
