#pragma once

// Hands work from GStreamer's streaming threads to the window's event loop, always later, never in
// the caller's stack: a callback that arrives while its owner is being torn down must find the
// owner's liveness flag already cleared.

#include <functional>
#include <memory>
#include <utility>

#include "platform/glib/main_loop.h"

namespace tarvo::platform::media {

// Shared between an owner and the callbacks it hands out; cleared when the owner goes.
struct Liveness {
  bool alive = true;
};

// Runs `task` on the default main context, unless `owner` is no longer alive by then.
inline void run_on_main_loop(std::shared_ptr<Liveness> owner, std::function<void()> task) {
  glib::post([owner = std::move(owner), task = std::move(task)] {
    if (owner->alive) task();
  });
}

}  // namespace tarvo::platform::media
