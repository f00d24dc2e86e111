/*
 * Carries a window record over to GTK and WebKit: the start address, the webview's storage, the
 * properties of window and view, and finally the showing. The functions keep no state between
 * them; each reads the record and writes to the objects it is given or returns a new one. Order
 * matters for the window: apply_window_settings has to run before show_window, which realizes the
 * window, because the visual for transparency must be chosen by then.
 */
#include "platform/gtk/gtk_window_settings.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

#include "platform/gtk/gtk_asset_scheme.h"

namespace tarvo::platform::gtk {

namespace {

constexpr std::string_view kIndexPage = "index.html";

int pixels(double logical) { return static_cast<int>(logical + 0.5); }

// The default size, kept inside the work area of the primary monitor less `margin` on every side.
void keep_inside_work_area(GtkWindow* window, double margin, int& width, int& height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  const int inset = 2 * pixels(margin);
  // The margin counts on both sides: with 10, a work area 1920 wide allows at most 1900. The floor
  // of 1 covers a margin that eats the whole area, since GTK reads a default size of -1 as unset.
  width = std::max(1, std::min(width, work.width - inset));
  height = std::max(1, std::min(height, work.height - inset));
}

}  // namespace

std::string start_uri(const WindowSettings& settings) {
  // A view into the record, trimmed without copying. "/index.html" loses its slash, matches the
  // index page and becomes empty, leaving the bare start address; "/docs/a.html" is appended as
  // "docs/a.html".
  std::string_view page = settings.url;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  if (page == kIndexPage) page = {};
  return std::string(kStartUri).append(page);
}

glib::Owned<WebKitWebsiteDataManager> make_data_manager(const WindowSettings& settings,
                                                        const std::filesystem::path& data,
                                                        const std::filesystem::path& cache) {
  glib::Owned<WebKitWebsiteDataManager> manager;
  if (settings.incognito) {
    manager = glib::adopt(webkit_website_data_manager_new_ephemeral());
  } else {
    // The record's own folder replaces only the data folder; the cache stays where the caller put
    // it. Both strings are named so that their c_str pointers stay valid through the call below.
    const std::string data_folder = settings.data_directory ? *settings.data_directory : data.string();
    const std::string cache_folder = cache.string();
    manager = glib::adopt(webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                                          "base-cache-directory", cache_folder.c_str(), nullptr));
  }
  if (settings.proxy_url) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(settings.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return manager;
}

void apply_window_settings(GtkWindow* window, const WindowSettings& settings) {
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_deletable(window, settings.closable);

  int width = pixels(settings.width);
  int height = pixels(settings.height);
  if (settings.prevent_overflow) keep_inside_work_area(window, *settings.prevent_overflow, width, height);
  gtk_window_set_default_size(window, width, height);
  GdkGeometry hints{};
  auto mask = GDK_HINT_MIN_SIZE;
  hints.min_width = pixels(settings.min_width);
  hints.min_height = pixels(settings.min_height);
  if (settings.max_width || settings.max_height) {
    mask = static_cast<GdkWindowHints>(mask | GDK_HINT_MAX_SIZE);
    // One mask bit limits both axes, so an axis without a maximum needs a value too large to
    // matter; the zero from the initializer would count as a limit. A maximum width of 800 alone
    // gives 800 by 32767.
    hints.max_width = settings.max_width ? pixels(*settings.max_width) : G_MAXSHORT;
    hints.max_height = settings.max_height ? pixels(*settings.max_height) : G_MAXSHORT;
  }
  gtk_window_set_geometry_hints(window, nullptr, &hints, mask);

  if (settings.x && settings.y)
    gtk_window_move(window, pixels(*settings.x), pixels(*settings.y));
  else if (settings.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  if (settings.visible_on_all_workspaces)
    gtk_window_stick(window);
  else
    gtk_window_unstick(window);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, settings.skip_taskbar);
  gtk_window_set_focus_on_map(window, settings.focus);
  gtk_window_set_accept_focus(window, settings.focusable);

  if (settings.window_classname) {
    // X11 reads the class only at map time, and GTK 3 offers no other way to give it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, settings.window_classname->c_str(), settings.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  if (settings.transparent) {
    // An alpha channel needs a visual with one; without a compositor the screen offers none.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr)
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  // Other theme names leave the desktop's preference alone. The setting belongs to the whole
  // process, so it reaches any other GTK window in it too.
  if (settings.theme && (*settings.theme == "dark" || *settings.theme == "light")) {
    if (GtkSettings* gtk_settings = gtk_settings_get_default())
      g_object_set(gtk_settings, "gtk-application-prefer-dark-theme", *settings.theme == "dark" ? TRUE : FALSE,
                   nullptr);
  }
}

void apply_view_settings(WebKitWebView* view, const WindowSettings& settings) {
  WebKitSettings* web = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(web, !settings.javascript_disabled);
  if (settings.devtools) webkit_settings_set_enable_developer_extras(web, *settings.devtools);
  if (settings.user_agent) webkit_settings_set_user_agent(web, settings.user_agent->c_str());

  GdkRGBA background{};
  // A colour that parses wins over transparency; one that does not falls through to it. With
  // neither, the view keeps WebKit's own background.
  if (settings.background_color && gdk_rgba_parse(&background, settings.background_color->c_str()))
    webkit_web_view_set_background_color(view, &background);
  else if (settings.transparent)
    webkit_web_view_set_background_color(view, &background);  // all zero: see-through

  // The view is a drop target of its own; without file drops it must not accept any.
  if (!settings.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
}

void show_window(GtkWindow* window, GtkWidget* view, const WindowSettings& settings) {
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);

  // Realizing creates the GdkWindow without putting it on screen, so the functions below are set
  // before the window appears. Without this step the lookup could give null and they would be
  // skipped.
  gtk_widget_realize(GTK_WIDGET(window));
  // GTK tells the window manager only about close; maximise and minimise follow the record too.
  if (!(settings.maximizable && settings.minimizable && settings.closable)) {
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) {
      int functions = GDK_FUNC_MOVE;
      if (settings.resizable) functions |= GDK_FUNC_RESIZE;
      // Maximizing also needs a resizable window, the same rule is_maximizable answers by. A
      // fixed-size window that is maximizable and minimizable but not closable ends up with move
      // and minimize only.
      if (settings.resizable && settings.maximizable) functions |= GDK_FUNC_MAXIMIZE;
      if (settings.minimizable) functions |= GDK_FUNC_MINIMIZE;
      if (settings.closable) functions |= GDK_FUNC_CLOSE;
      gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
    }
  }

  // Showing a GTK 3 window does not show its children, so the view is shown by itself, even when
  // the window stays hidden for now.
  gtk_widget_show(view);
  if (!settings.visible) return;
  gtk_widget_show(GTK_WIDGET(window));
  // Presenting would also show a hidden window, so it must stay behind the visibility check above.
  if (settings.focus && settings.focusable) gtk_window_present(window);
}

}  // namespace tarvo::platform::gtk
