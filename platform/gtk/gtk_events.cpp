/*
 * Delivers events to the page's listeners and drops those listeners when a new document is
 * committed. emit posts its delivery to the main loop, while a size change is delivered straight
 * from the GTK signal. Both pass listeners_ to deliver_event and give it run_script as the way
 * into the page.
 */
#include <string>
#include <utility>

#include "platform/event_listeners.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/glib/main_loop.h"

namespace tarvo::platform::gtk {

namespace {

constexpr const char* kResizeEvent = "tarvo://resize";

}  // namespace

void GtkBackend::run_script(std::string script) {
  if (ending_ || !view_) return;
  // No callback is given, so the script's result and its errors go unreported.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkBackend::emit(std::string_view event, OrderedJson payload) {
  if (!EventListeners::valid_name(event)) return;
  // `event` is only a view of the caller's text, so the task takes its own copy to outlive this
  // call.
  glib::post([this, event = std::string(event), payload = std::move(payload)] {
    deliver_event(
        *listeners_, [this](std::string script) { run_script(std::move(script)); }, event, payload, std::nullopt);
  });
}

void GtkBackend::on_content_resized(int width, int height) {
  // GTK may allocate the same size repeatedly. The initial -1 matches no real size, so the first
  // allocation gets through.
  if (width == last_width_ && height == last_height_) return;
  last_width_ = width;
  last_height_ = height;
  // GTK sizes are logical: 800 by 600 at scale 2 is sent as 1600 by 1200.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  deliver_event(
      *listeners_, [this](std::string script) { run_script(std::move(script)); }, kResizeEvent,
      Json{{"width", width * scale}, {"height", height * scale}}, EventTarget{false, core_.records.window.label});
}

void GtkBackend::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  static_cast<GtkBackend*>(self)->on_content_resized(allocation->width, allocation->height);
}

void GtkBackend::page_gone() {
  listeners_->clear();
  for (auto& facility : core_.facilities) facility->page_gone();
}

void GtkBackend::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Subscriptions belong to the document that made them; a new document makes its own.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkBackend*>(self)->page_gone();
}

}  // namespace tarvo::platform::gtk
