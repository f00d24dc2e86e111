/*
 * Answers the page's window commands from a table that maps each command name to a handler. The
 * handlers share one constant record of the window; the label and the two button switches come
 * from it, while everything else is read from GTK at the moment of the call. Apart from
 * get_all_windows, a command first has its label checked, then acts or measures, and the resulting
 * JSON resolves the call. GDK works in logical pixels and the page in physical ones, so geometry
 * is multiplied by a scale on the way out and divided by it on the way in.
 */
#include "platform/gtk/gtk_window_facility.h"

#include <memory>
#include <string>
#include <utility>

namespace tarvo::platform::gtk {

namespace {

// A GtkWindow has no GdkWindow until it is realized. Zero then stands for no flags, so the queries
// that test a bit of it (iconified, fullscreen, above) answer false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native ? gdk_window_get_state(native) : static_cast<GdkWindowState>(0);
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// The window with its frame, in logical pixels; all zero before the window is shown.
GdkRectangle frame_of(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle r{0, 0, 0, 0};
  if (native) gdk_window_get_frame_extents(native, &r);
  return r;
}

Json physical_size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
Json physical_position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// Maximizing is a request to the window manager, and the state read here changes only once it has
// been carried out. Two toggles in quick succession can therefore both see the old state and ask
// for the same thing.
void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// A monitor as the page sees it: physical pixels, the scale beside them.
Json monitor_record(GdkMonitor* monitor) {
  // GDK may have no monitor to give, so null becomes JSON null here and callers can pass a
  // lookup's result straight in.
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  // nlohmann builds an object from a braced list only when each entry is a pair starting with a
  // string; one entry of another shape would make the whole list an array. A monitor of 1920 by
  // 1080 logical pixels at scale 2 is reported as 3840 by 2160.
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"size", physical_size(area.width, area.height, scale)},
          {"position", physical_position(area.x, area.y, scale)},
          {"workArea",
           {{"position", physical_position(work.x, work.y, scale)},
            {"size", physical_size(work.width, work.height, scale)}}},
          {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

// Starts moving the window with the pointer button that is still held; false when none is.
bool begin_move_with_held_button(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!native || !pointer) return false;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  // Only the modifier mask is wanted, as it carries the buttons held right now. The position this
  // call could give is relative to the window, while the drag below needs root coordinates.
  gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
  int button = 0;
  // GTK wants a button number, not a mask, and the lowest held button wins: with the first and
  // third both down, the move is tied to button 1.
  if (mask & GDK_BUTTON1_MASK)
    button = 1;
  else if (mask & GDK_BUTTON2_MASK)
    button = 2;
  else if (mask & GDK_BUTTON3_MASK)
    button = 3;
  // The press may have ended before its message arrived; a move then would stick to the pointer.
  if (button == 0) return false;
  int root_x = 0, root_y = 0;
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  gtk_window_begin_move_drag(window, button, root_x, root_y, GDK_CURRENT_TIME);
  return true;
}

// Both pointers are borrowed: no reference is taken, which holds because window and webview live
// until the process ends. The label and the switches are copies, so the settings they came from
// need not outlive the facility's creation.
struct Window {
  GtkWindow* window;
  GtkWidget* content;
  std::string label;
  bool maximizable;  // as the window record says; GTK keeps no such switch
  bool minimizable;
};

// Every labelled command names the one window there is; any other label finds nothing.
Expected<void> require_own_label(const Window& window, const CommandCall& call) {
  const auto label = require_arg<std::string>(call, "label");
  if (!label) return failure(label.error());
  if (*label != window.label) return failure("window not found");
  return {};
}

using Query = Json (*)(const Window&);

// A command that acts on or reports about the labelled window and answers what `query` gives.
CommandHandler on_window(const std::shared_ptr<const Window>& window, Query query) {
  // The shared pointer is captured by value because the handler outlives this call and must keep
  // the record alive. The query is a plain function pointer, so the lambdas in the table can
  // capture nothing and reach the window only through their argument.
  return [window, query](CommandCall& call, AppHandle&) -> Expected<void> {
    // The check comes first so that a wrong label cannot cause an action: its error is returned,
    // the query does not run and the resolver is left untouched.
    if (auto own = require_own_label(*window, call); !own) return own;
    call.resolver.resolve(query(*window));
    return {};
  };
}

Expected<void> get_all_windows(const Window& window, CommandCall& call) {
  call.resolver.resolve(Json::array({window.label}));
  return {};
}

Expected<void> monitor_from_point(const Window& window, CommandCall& call) {
  const auto label = require_arg<std::string>(call, "label");
  if (!label) return failure(label.error());
  const auto x = require_arg<double>(call, "x");
  if (!x) return failure(x.error());
  const auto y = require_arg<double>(call, "y");
  if (!y) return failure(y.error());
  if (*label != window.label) return failure("window not found");
  // The page speaks physical pixels; GDK places monitors in logical ones.
  const int scale = scale_of(window.window);
  // The coordinates are doubles, so the division keeps a fraction until the cast drops it: 3001 at
  // scale 2 becomes 1500.5 and then 1500. A point outside the monitors yields a nearby one.
  call.resolver.resolve(monitor_record(gdk_display_get_monitor_at_point(
      display_of(window.window), static_cast<int>(*x / scale), static_cast<int>(*y / scale))));
  return {};
}

}  // namespace

std::unique_ptr<TableFacility> make_window_facility(GtkWindow* gtk_window, GtkWidget* content,
                                                    const WindowSettings& settings) {
  auto w = std::make_shared<const Window>(
      Window{gtk_window, content, settings.label, settings.maximizable, settings.minimizable});
  // For handlers that read their own arguments and resolve the call themselves; commands that need
  // nothing but the label go through on_window.
  auto with_window = [w](Expected<void> (*handler)(const Window&, CommandCall&)) -> CommandHandler {
    return [w, handler](CommandCall& call, AppHandle&) { return handler(*w, call); };
  };
  return std::make_unique<TableFacility>(
      "window",
      CommandTable{
          {"get_all_windows", with_window(get_all_windows)},
          {"monitor_from_point", with_window(monitor_from_point)},
          {"minimize", on_window(w,
                                 [](const Window& c) {
                                   gtk_window_iconify(c.window);
                                   return Json(nullptr);
                                 })},
          {"toggle_maximize", on_window(w,
                                        [](const Window& c) {
                                          toggle_maximized(c.window);
                                          return Json(nullptr);
                                        })},
          // The drag region's double press: a window that may not be resized keeps its size.
          {"internal_toggle_maximize", on_window(w,
                                                 [](const Window& c) {
                                                   if (gtk_window_get_resizable(c.window)) toggle_maximized(c.window);
                                                   return Json(nullptr);
                                                 })},
          {"close", on_window(w,
                              [](const Window& c) {
                                // Works like the frame's close button: GTK delivers a delete event
                                // later from the main loop, so the call is still resolved first
                                // and a delete-event handler can keep the window open.
                                gtk_window_close(c.window);
                                return Json(nullptr);
                              })},
          {"start_dragging", on_window(w,
                                       [](const Window& c) {
                                         // The result is dropped: a move that could not begin, say
                                         // because the button was already released, is no error to
                                         // the page.
                                         begin_move_with_held_button(c.window);
                                         return Json(nullptr);
                                       })},
          {"is_maximized",
           on_window(w, [](const Window& c) { return Json(static_cast<bool>(gtk_window_is_maximized(c.window))); })},
          {"is_minimized",
           on_window(w,
                     [](const Window& c) { return Json((window_state(c.window) & GDK_WINDOW_STATE_ICONIFIED) != 0); })},
          {"is_fullscreen",
           on_window(
               w, [](const Window& c) { return Json((window_state(c.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0); })},
          {"is_always_on_top",
           on_window(w, [](const Window& c) { return Json((window_state(c.window) & GDK_WINDOW_STATE_ABOVE) != 0); })},
          {"is_focused",
           on_window(w, [](const Window& c) { return Json(static_cast<bool>(gtk_window_is_active(c.window))); })},
          {"is_decorated",
           on_window(w, [](const Window& c) { return Json(static_cast<bool>(gtk_window_get_decorated(c.window))); })},
          {"is_resizable",
           on_window(w, [](const Window& c) { return Json(static_cast<bool>(gtk_window_get_resizable(c.window))); })},
          {"is_maximizable",
           on_window(w, [](const Window& c) { return Json(c.maximizable && gtk_window_get_resizable(c.window)); })},
          {"is_minimizable", on_window(w, [](const Window& c) { return Json(c.minimizable); })},
          {"is_closable",
           on_window(w, [](const Window& c) { return Json(static_cast<bool>(gtk_window_get_deletable(c.window))); })},
          {"is_visible", on_window(w,
                                   [](const Window& c) {
                                     // gboolean is an int, so without the cast the page would
                                     // receive 1 instead of true. The flag says that the widget is
                                     // shown, so a minimized window still counts as visible.
                                     return Json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(c.window))));
                                   })},
          {"is_enabled", on_window(w,
                                   [](const Window& c) {
                                     return Json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(c.window))));
                                   })},
          {"title", on_window(w,
                              [](const Window& c) {
                                const char* title = gtk_window_get_title(c.window);
                                return Json(title ? title : "");
                              })},
          {"scale_factor", on_window(w, [](const Window& c) { return Json(static_cast<double>(scale_of(c.window))); })},
          {"inner_size", on_window(w,
                                   [](const Window& c) {
                                     GtkAllocation a;
                                     gtk_widget_get_allocation(c.content, &a);
                                     return physical_size(a.width, a.height, scale_of(c.window));
                                   })},
          {"outer_size", on_window(w,
                                   [](const Window& c) {
                                     const GdkRectangle r = frame_of(c.window);
                                     return physical_size(r.width, r.height, scale_of(c.window));
                                   })},
          {"inner_position", on_window(w,
                                       [](const Window& c) {
                                         // The origin is where the window's own surface starts in
                                         // root coordinates, inside a frame drawn by the window
                                         // manager, whereas outer_position uses the corner of that
                                         // frame. With the frame at y 100 and a title bar 30 high
                                         // this gives 130, or 260 at scale 2.
                                         GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.window));
                                         int x = 0, y = 0;
                                         if (native) gdk_window_get_origin(native, &x, &y);
                                         return physical_position(x, y, scale_of(c.window));
                                       })},
          {"outer_position", on_window(w,
                                       [](const Window& c) {
                                         const GdkRectangle r = frame_of(c.window);
                                         return physical_position(r.x, r.y, scale_of(c.window));
                                       })},
          {"cursor_position", on_window(w,
                                        [](const Window& c) {
                                          GdkSeat* seat = gdk_display_get_default_seat(
                                              gtk_widget_get_display(GTK_WIDGET(c.window)));
                                          // Root coordinates, not relative to the window; the
                                          // zeros are the answer when the display has no seat or
                                          // pointer.
                                          int x = 0, y = 0;
                                          if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
                                            gdk_device_get_position(pointer, nullptr, &x, &y);
                                          return physical_position(x, y, scale_of(c.window));
                                        })},
          {"current_monitor", on_window(w,
                                        [](const Window& c) {
                                          GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.window));
                                          return native ? monitor_record(gdk_display_get_monitor_at_window(
                                                              display_of(c.window), native))
                                                        : Json(nullptr);
                                        })},
          {"primary_monitor", on_window(w,
                                        [](const Window& c) {
                                          return monitor_record(gdk_display_get_primary_monitor(display_of(c.window)));
                                        })},
          {"available_monitors", on_window(w,
                                           [](const Window& c) {
                                             // A default Json is null, so starting from an
                                             // explicit array makes a display without monitors
                                             // answer [] rather than null.
                                             Json all = Json::array();
                                             GdkDisplay* display = display_of(c.window);
                                             for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
                                               all.push_back(monitor_record(gdk_display_get_monitor(display, i)));
                                             return all;
                                           })},
          {"theme", on_window(w,
                              [](const Window&) {
                                // g_object_get writes a gboolean, which is an int, through this
                                // pointer; a C++ bool would be too small for it. FALSE stays when
                                // there is no settings object, which answers "light".
                                gboolean dark = FALSE;
                                if (GtkSettings* settings = gtk_settings_get_default())
                                  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
                                // This is the application-wide preference, the same property
                                // apply_window_settings sets from the record's theme, not
                                // something this window holds.
                                return Json(dark ? "dark" : "light");
                              })},
      });
}

}  // namespace tarvo::platform::gtk
