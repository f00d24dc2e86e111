#pragma once

// The one way work reaches the default main context (the window's event loop): posted tasks and
// timers. Each runs inside a guard: an exception must not cross the loop's C frames, so it stops
// at the edge, is logged, and only that run of the work failed; the loop and a repeating timer
// go on.

#include <functional>

namespace tarvo::platform::glib {

enum class Urgency {
  normal,  // with input and sockets
  idle,    // once nothing of higher priority is ready: work that a burst would repeat waits for its end
};

// Queues `task` on the default main context. From any thread; never waits, and never runs `task`
// inside the caller, even on the main thread.
void post(std::function<void()> task, Urgency urgency = Urgency::normal);

// Calls `tick` every `seconds` until the returned function stops it (on the main thread).
[[nodiscard]] std::function<void()> repeat_every(int seconds, std::function<void()> tick);

// Calls `fire` once after `seconds`, unless the returned function cancels it first; a cancel after
// the timer has fired does nothing.
[[nodiscard]] std::function<void()> once_after(int seconds, std::function<void()> fire);

}  // namespace tarvo::platform::glib
