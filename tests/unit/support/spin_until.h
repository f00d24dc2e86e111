#pragma once

// Tests of main-loop work (media, posted tasks) run the default main loop by hand, as the window's would run.

#include <glib.h>

#include <functional>

namespace tarvo::platform::glib::testing {

// Turns the default main loop until `done` holds or `seconds` have passed; answers `done()`.
inline bool spin_until(const std::function<bool()>& done, int seconds = 60) {
  bool expired = false;
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(seconds),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace tarvo::platform::glib::testing
