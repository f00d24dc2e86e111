#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "platform/window_settings.h"
#include "platform/glib/owned.h"

namespace tarvo::platform::gtk {

// The window record as GTK and WebKit take it. Fields that only other systems read (WebView2's
// browser arguments and extensions, macOS data stores) have no counterpart here.

// The address the window opens: the record's page on the asset scheme. The asset store's index
// page is the scheme's root, so "index.html" opens as "tarvo://localhost/".
[[nodiscard]] std::string start_uri(const WindowSettings& settings);

// The webview's storage: persistent in `data` (or the record's own folder), the disk cache in
// `cache`; kept in memory only for a private window. A proxy named by the record applies to it.
[[nodiscard]] glib::Owned<WebKitWebsiteDataManager> make_data_manager(const WindowSettings& settings,
                                                                      const std::filesystem::path& data,
                                                                      const std::filesystem::path& cache);

// What the window takes before it is shown: title, frame, sizes and bounds, position, stacking,
// taskbar, focus, transparency and theme.
void apply_window_settings(GtkWindow* window, const WindowSettings& settings);

// What the webview takes: scripts, developer tools, user agent, background, file drops.
void apply_view_settings(WebKitWebView* view, const WindowSettings& settings);

// Shows the window as the record says (hidden, maximised, fullscreen, focused) and tells the
// window manager which of maximise, minimise and close it may offer.
void show_window(GtkWindow* window, GtkWidget* view, const WindowSettings& settings);

}  // namespace tarvo::platform::gtk
