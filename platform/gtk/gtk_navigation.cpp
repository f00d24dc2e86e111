#include <string>

#include "platform/gtk/gtk_asset_scheme.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/glib/owned.h"
#include "platform/navigation_policy.h"
#include "platform/token_mask.h"

namespace tarvo::platform::gtk {

namespace {

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The origin of an address for the log: its path, query and user info may carry what is nobody's business.
std::string origin_for_log(const std::string& uri) {
  glib::Owned<GUri> parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return "an unreadable address";
  std::string origin = g_uri_get_scheme(parsed.get());
  if (const char* host = g_uri_get_host(parsed.get())) {
    origin += "://";
    origin += host;
    if (const int port = g_uri_get_port(parsed.get()); port > 0) origin += ":" + std::to_string(port);
  }
  return origin;
}

bool clicked_by_user(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_is_user_gesture(action);
}

}  // namespace

void GtkBackend::open_in_browser(const std::string& uri) {
  GError* raw_error = nullptr;
  glib::Owned<GdkAppLaunchContext> context(
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_))));
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &raw_error)) {
    glib::Owned<GError> error(raw_error);
    // A link can carry a token of its own; the warning names the address without it.
    g_warning("cannot open %s: %s", mask_tokens(uri).c_str(),
              error ? mask_tokens(error->message).c_str() : "no handler");
  }
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  const NavigationChoice choice = choose_navigation({uri, clicked_by_user(action)});
  // The program has one window: a page meant for a new one is never opened in it.
  if (choice == NavigationChoice::load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (choice == NavigationChoice::open_in_browser) {
    static_cast<GtkBackend*>(self)->open_in_browser(uri);
  } else {
    g_message("refused a load of %s in the window", origin_for_log(uri).c_str());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Should a document that is not the program's own replace the page all the same (an empty one
// a script opened), the window goes back to its start page rather than stay on it.
void GtkBackend::on_navigation_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_local_page(uri)) webkit_web_view_load_uri(view, kStartUri);
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The program starts no downloads of its own: one that starts is a page's doing.
  webkit_download_cancel(download);
}

}  // namespace tarvo::platform::gtk
