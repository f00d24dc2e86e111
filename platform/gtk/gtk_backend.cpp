#include "platform/gtk/gtk_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "platform/facilities/base_directories.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/event_facility.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/resize_edges.h"
#include "platform/gtk/window_facility.h"

namespace tarvo::platform {

App AppBuilder::build(config::AppContext context) {
  return build(std::move(context), [](AppCore& core) { return std::make_unique<gtk::GtkBackend>(core); });
}

}  // namespace tarvo::platform

namespace tarvo::platform::gtk {

namespace {

// Width of the band along the window's sides that resizes it, in pixels.
constexpr int kResizeBorder = 5;
constexpr const char* kResizeEvent = "tarvo://resize";
// Beside the executable; WebKit loads every module in it into each web process.
constexpr const char* kExtensionFolder = "tarvo-extensions";

std::optional<GdkWindowEdge> gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::east: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::west: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::none: break;
  }
  return std::nullopt;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north: return "n-resize";
    case ResizeEdge::south: return "s-resize";
    case ResizeEdge::east: return "e-resize";
    case ResizeEdge::west: return "w-resize";
    case ResizeEdge::north_west: return "nw-resize";
    case ResizeEdge::north_east: return "ne-resize";
    case ResizeEdge::south_west: return "sw-resize";
    case ResizeEdge::south_east: return "se-resize";
    case ResizeEdge::none: break;
  }
  return "default";
}

// The web engine's helper processes hang up only when their sockets close; one inherited by the
// restarted program would keep the old helpers alive for good.
void close_on_exec_all() {
  std::vector<int> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0' && fd > 2) fds.push_back(static_cast<int>(fd));
  }
  for (int fd : fds) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

GtkBackend::GtkBackend(AppCore& core)
    : core_(core),
      main_thread_(std::this_thread::get_id()),
      data_dir_(std::filesystem::path(g_get_user_data_dir()) / core.context.config.identifier) {
  // GTK is touched only now, after the configuration was built: a failed start-up before this
  // point must not need a display.
  if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open the display");
  create_web_context();
  create_window();
  const std::string& label = core_.context.config.window.label;
  core_.facilities.push_back(std::make_unique<WindowFacility>(window_, GTK_WIDGET(view_), label));
  core_.facilities.push_back(
      std::make_unique<EventFacility>(listeners_, [this](std::string script) { run_script(std::move(script)); }));
}

GtkBackend::~GtkBackend() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkBackend::create_web_context() {
  // Storage and cache both stay inside the application's data folder: the program writes
  // nowhere else of its own accord.
  const std::string data = (data_dir_ / "webview").string();
  const std::string cache = (data_dir_ / "webview-cache").string();
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  const std::string extensions = (executable_dir() / kExtensionFolder).string();
  webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
  register_asset_scheme(web_context_.get(), core_.context.assets);
  if (core_.allow_automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void GtkBackend::create_window() {
  const config::WindowSettings& settings = core_.context.config.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  const config::Icon& icon = core_.context.default_icon;
  if (icon.rgba && icon.width > 0 && icon.height > 0) {
    // The pixels are the program's constant data: the picture borrows them.
    auto picture = adopt(gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window_, picture.get());
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                       "is-controlled-by-automation", core_.allow_automation ? TRUE : FALSE,
                                       nullptr));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (core_.allow_automation) {
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    // Test builds write the page's console to standard output, where window tests read what a page logs.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
  }
}

int GtkBackend::run() {
  main_thread_ = std::this_thread::get_id();
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, kStartUri);
  gtk_main();
  end_process(Ending::exit, 0);
}

// ---- the command bridge ----

gboolean GtkBackend::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (std::strcmp(webkit_user_message_get_name(message), "invoke") != 0) return FALSE;
  static_cast<GtkBackend*>(self)->on_invoke(message);
  return TRUE;
}

void GtkBackend::on_invoke(WebKitUserMessage* message) {
  // The reply may come from any thread, much later; the message is released on the main thread.
  std::shared_ptr<WebKitUserMessage> held(static_cast<WebKitUserMessage*>(g_object_ref(message)),
                                          [](WebKitUserMessage* m) {
                                            if (g_main_context_is_owner(g_main_context_default()))
                                              g_object_unref(m);
                                            else
                                              post_to_main([m] { g_object_unref(m); });
                                          });
  // The answer comes as text so that ordered records keep their field order on the way.
  Resolver resolver = Resolver::with_text_sink([held](bool ok, std::string text) {
    auto reply = [held, ok, text = std::move(text)] {
      webkit_user_message_send_reply(held.get(),
                                     webkit_user_message_new("invoke-reply", g_variant_new("(bs)", ok, text.c_str())));
    };
    // Answers given inside the call go straight back; the others hop to the main thread first.
    if (g_main_context_is_owner(g_main_context_default()))
      reply();
    else
      post_to_main(std::move(reply));
  });

  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sssbt)"))) {
    resolver.reject("malformed command call");
    return;
  }
  const char* name = nullptr;
  const char* args = nullptr;
  const char* uri = nullptr;
  gboolean is_main = FALSE;
  guint64 frame_id = 0;
  g_variant_get(params, "(&s&s&sbt)", &name, &args, &uri, &is_main, &frame_id);

  CommandCall call;
  Json name_value = Json::parse(name, nullptr, false);
  if (!name_value.is_string()) {
    resolver.reject("malformed command call");
    return;
  }
  call.name = name_value.get<std::string>();
  call.args = Json::parse(args, nullptr, false);
  if (call.args.is_discarded()) {
    resolver.reject("invalid args: the arguments are not JSON");
    return;
  }
  // Only a top frame's address says which page calls; a subframe never counts as ours.
  call.page_url = is_main ? uri : "";
  call.window_label = core_.context.config.window.label;
  call.webview_label = core_.context.config.window.label;
  call.resolver = std::move(resolver);
  core_.router->route(std::move(call), *this);
}

// ---- events ----

void GtkBackend::run_script(std::string script) {
  if (ending_ || !view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkBackend::emit(std::string_view event, OrderedJson payload) {
  if (!EventListeners::valid_name(event)) return;
  post_to_main([this, event = std::string(event), payload = std::move(payload)] {
    deliver_event(*listeners_, [this](std::string script) { run_script(std::move(script)); }, event, payload,
                  std::nullopt);
  });
}

void GtkBackend::on_content_resized(int width, int height) {
  if (width == last_width_ && height == last_height_) return;
  last_width_ = width;
  last_height_ = height;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  deliver_event(*listeners_, [this](std::string script) { run_script(std::move(script)); }, kResizeEvent,
                Json{{"width", width * scale}, {"height", height * scale}},
                EventTarget{false, core_.context.config.window.label});
}

void GtkBackend::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  static_cast<GtkBackend*>(self)->on_content_resized(allocation->width, allocation->height);
}

void GtkBackend::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Subscriptions belong to the document that made them; a new document makes its own.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkBackend*>(self)->listeners_->clear();
}

// ---- resize edges of the frameless window ----

bool GtkBackend::has_resize_edges() const {
  if (!window_ || !gtk_window_get_resizable(window_) || gtk_window_is_maximized(window_)) return false;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  return !(native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN));
}

gboolean GtkBackend::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  GdkWindow* native = gtk_widget_get_window(widget);
  const ResizeEdge edge =
      backend->has_resize_edges() ? hit_resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                               gtk_widget_get_allocated_height(widget), kResizeBorder)
             : ResizeEdge::none;
  if (edge == ResizeEdge::none) {
    if (backend->edge_cursor_) {
      if (native) gdk_window_set_cursor(native, nullptr);
      backend->edge_cursor_.reset();
    }
    return FALSE;
  }
  // Motion events come in streams: the cursor is made once per edge, not once per event.
  if (!backend->edge_cursor_ || edge != backend->cursor_edge_) {
    backend->edge_cursor_ = adopt(gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge)));
    backend->cursor_edge_ = edge;
  }
  if (native) gdk_window_set_cursor(native, backend->edge_cursor_.get());
  return TRUE;
}

gboolean GtkBackend::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // A fullscreen or maximised window has no border to pull, as the cursor already shows.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !backend->has_resize_edges()) return FALSE;
  auto edge = gdk_edge(hit_resize_edge(event->x, event->y, gtk_widget_get_allocated_width(widget),
                                       gtk_widget_get_allocated_height(widget), kResizeBorder));
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(backend->window_, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// ---- the rest of the application handle ----

void GtkBackend::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

void GtkBackend::spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

void GtkBackend::clean_up_for_exit() {
  if (on_main_thread()) {
    core_.shut_down_facilities();
    return;
  }
  // The facilities are the main thread's; the caller waits for it. A task the loop drops
  // unrun breaks the promise, which ends the wait too.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post_to_main([this, done] {
    core_.shut_down_facilities();
    done->set_value();
  });
  finished.wait();
}

void GtkBackend::exit(int code) {
  if (on_main_thread()) end_process(Ending::exit, code);
  end_from_worker(Ending::exit, code);
}

void GtkBackend::restart() {
  if (on_main_thread()) end_process(Ending::restart, 0);
  end_from_worker(Ending::restart, 0);
}

void GtkBackend::end_from_worker(Ending ending, int code) {
  post_to_main([this, ending, code] { end_process(ending, code); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkBackend::end_process(Ending ending, int code) {
  ending_ = true;
  core_.shut_down_facilities();
  std::fflush(nullptr);
  if (ending == Ending::restart) {
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    if (core_.start_args.empty()) argv.push_back(self.data());
    for (std::string& arg : core_.start_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    close_on_exec_all();
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    std::fflush(stderr);
    _exit(1);
  }
  // The loop is over and the facilities have let go: nothing else may wait on the task
  // threads, which may still be inside a long wait of their own.
  _exit(code);
}

void GtkBackend::on_destroy(GtkWidget*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  backend->window_ = nullptr;
  backend->view_ = nullptr;
  gtk_main_quit();
}

// ---- WebDriver (test builds) ----

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const config::AppConfig& config = backend->core_.context.config;
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkBackend*>(self)->view_;
}

void GtkBackend::on_view_close(WebKitWebView*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (backend->window_) gtk_widget_destroy(GTK_WIDGET(backend->window_));
}

}  // namespace tarvo::platform::gtk
