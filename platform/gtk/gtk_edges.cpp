/*
 * Makes a band along the window's sides act as its resize border. Motion only changes the
 * pointer's shape, while a left press starts the actual resize. Both handlers ask has_resize_edges
 * and then hit_resize_edge with the same border width, so they judge a position alike.
 * edge_cursor_ and cursor_edge_ carry the cursor from one motion event to the next.
 */
#include <optional>

#include "platform/gtk/gtk_backend.h"
#include "platform/resize_edges.h"

namespace tarvo::platform::gtk {

namespace {

// Width of the band along the window's sides that resizes it, in pixels.
constexpr int kResizeBorder = 5;

// GDK has no value for "no edge", so `none` becomes an empty optional, which on_button_press takes
// as a press outside the band.
std::optional<GdkWindowEdge> gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::none:
      break;
  }
  return std::nullopt;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north:
      return "n-resize";
    case ResizeEdge::south:
      return "s-resize";
    case ResizeEdge::east:
      return "e-resize";
    case ResizeEdge::west:
      return "w-resize";
    case ResizeEdge::north_west:
      return "nw-resize";
    case ResizeEdge::north_east:
      return "ne-resize";
    case ResizeEdge::south_west:
      return "sw-resize";
    case ResizeEdge::south_east:
      return "se-resize";
    case ResizeEdge::none:
      break;
  }
  return "default";
}

}  // namespace

bool GtkBackend::has_resize_edges() const {
  if (!window_ || !gtk_window_get_resizable(window_) || gtk_window_is_maximized(window_)) return false;
  // The GdkWindow is null until the widget is realized; such a window counts as not fullscreen.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  return !(native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN));
}

gboolean GtkBackend::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  GdkWindow* native = gtk_widget_get_window(widget);
  const ResizeEdge edge = backend->has_resize_edges()
                              ? hit_resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                                                gtk_widget_get_allocated_height(widget), kResizeBorder)
                              : ResizeEdge::none;
  if (edge == ResizeEdge::none) {
    // A held edge_cursor_ also marks that the shape was changed here, so motion away from the band
    // resets it once and then leaves the cursor alone.
    if (backend->edge_cursor_) {
      if (native) gdk_window_set_cursor(native, nullptr);
      backend->edge_cursor_.reset();
    }
    return FALSE;
  }
  // Motion events come in streams: the cursor is made once per edge, not once per event.
  if (!backend->edge_cursor_ || edge != backend->cursor_edge_) {
    // A cursor theme may lack the name and give null: the window then shows its inherited cursor,
    // and the next motion event tries again.
    backend->edge_cursor_ = glib::adopt(gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge)));
    backend->cursor_edge_ = edge;
  }
  if (native) gdk_window_set_cursor(native, backend->edge_cursor_.get());
  // TRUE ends the handling here, so a pointer on the band does not also act on the page.
  return TRUE;
}

// A double click also arrives as GDK_2BUTTON_PRESS after its plain presses; the type check keeps
// that extra event from starting a drag.
gboolean GtkBackend::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // A fullscreen or maximised window has no border to pull, as the cursor already shows.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !backend->has_resize_edges()) return FALSE;
  auto edge = gdk_edge(hit_resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                                       gtk_widget_get_allocated_height(widget), kResizeBorder));
  if (!edge) return FALSE;
  // The hit test uses coordinates within the window, but the drag needs root coordinates, because
  // the window itself moves or grows under the pointer.
  gtk_window_begin_resize_drag(backend->window_, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

}  // namespace tarvo::platform::gtk
