#pragma once

// Hands work from GStreamer's streaming threads to the window's event loop (GLib's default
// context), always later, never in the caller's stack: a callback that arrives while its owner
// is being torn down must find the owner's liveness flag already cleared.

#include <functional>
#include <memory>

namespace tarvo::platform::media {

// Shared between an owner and the callbacks it hands out; cleared when the owner goes.
struct Liveness {
  bool alive = true;
};

// Runs `task` on the default main context, unless `owner` is no longer alive by then.
void run_on_main_loop(std::shared_ptr<Liveness> owner, std::function<void()> task);

// Runs `task` on the default main context once nothing of higher priority is ready there (input,
// sockets, the tasks above): work that a burst would repeat waits for the burst to end.
void run_when_idle(std::function<void()> task);

}  // namespace tarvo::platform::media
