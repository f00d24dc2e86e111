/*
 * Connects a WebKit automation session to the existing window: it names the application, hands
 * over the backend's one view, and closes the window when the view closes.
 */
#include <cstdio>

#include "platform/gtk/gtk_backend.h"
#include "platform/glib/owned.h"

// Application info is not a GObject, so the default g_object_unref would be wrong for it.
template <>
struct tarvo::platform::glib::Release<WebKitApplicationInfo>
    : ReleaseWith<WebKitApplicationInfo, webkit_application_info_unref> {};

namespace tarvo::platform::gtk {

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const AppIdentity& identity = backend->core_.records.identity;
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay 0: "1.4" gives 1, 4, 0, and "2.3.1-beta" gives 2, 3, 1.
  std::sscanf(identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  glib::Owned<WebKitApplicationInfo> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), identity.product_name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkBackend*>(self)->view_;
}

void GtkBackend::on_view_close(WebKitWebView*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // Destroying the window runs on_destroy, which clears window_ and quits the main loop; the check
  // makes a later close do nothing.
  if (backend->window_) gtk_widget_destroy(GTK_WIDGET(backend->window_));
}

}  // namespace tarvo::platform::gtk
