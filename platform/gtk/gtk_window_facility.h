#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/window_settings.h"
#include "platform/facility.h"

namespace tarvo::platform::gtk {

// "window": what the page may do with and ask of its own window, the one `settings` describes
// (its label, what the window manager may offer). Main thread only.
// `window` and `content` (the webview) live until the process ends.
[[nodiscard]] std::unique_ptr<TableFacility> make_window_facility(GtkWindow* window, GtkWidget* content,
                                                                  const WindowSettings& settings);

}  // namespace tarvo::platform::gtk
