#pragma once

#include <functional>

namespace tarvo::platform::gtk {

// Queues `fn` on the default main context (the GTK main loop). From any thread; never waits,
// and never runs `fn` inside the caller, even on the main thread.
void post_to_main(std::function<void()> fn);

}  // namespace tarvo::platform::gtk
