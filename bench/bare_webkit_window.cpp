// The floor the window is compared with: one GtkWindow holding one WebKitWebView on a URL, with
// nothing of the host around it (no bridge, no asset store, no access policy). Prints, once the
// page has loaded, the wall-clock moment its first script ran, so the caller can subtract the
// moment it started this program. Usage: tarvo-bare-webkit URL [WIDTH HEIGHT]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "platform/startup_environment.h"

namespace {

// The moment the page's own script ran, as it marks it itself (the web UI and the floor page both
// do); for a page without the mark, the start of DOMContentLoaded, which module scripts precede.
constexpr const char* kFirstScript =
    "(() => { const mark = performance.getEntriesByName('tarvo:first-script')[0];"
    " if (mark) return performance.timeOrigin + mark.startTime;"
    " const nav = performance.getEntriesByType('navigation')[0];"
    " return nav ? performance.timeOrigin + nav.domContentLoadedEventStart : -1; })()";

void on_first_script(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "evaluate: %s\n", error->message);
    g_error_free(error);
    return;
  }
  std::printf("{\"firstScriptAt\":%.3f}\n", jsc_value_to_double(value));
  std::fflush(stdout);
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_evaluate_javascript(view, kFirstScript, -1, nullptr, nullptr, nullptr, on_first_script, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  // The same accessibility choice as the window makes, so neither pays for a bus the other skips.
  if (tarvo::platform::should_skip_accessibility_bus(tarvo::platform::read_accessibility_facts())) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GTK_A11Y", "none", TRUE);
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), argc > 3 ? std::atoi(argv[2]) : 1280,
                              argc > 3 ? std::atoi(argv[3]) : 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  // No GL compositing, as the window itself decides on a machine whose only GL is software; a
  // machine with a GPU would keep WebKit's default in both.
  if (std::getenv("BARE_WEBKIT_NEVER_ACCELERATE")) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
