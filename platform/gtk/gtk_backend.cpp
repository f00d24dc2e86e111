#include "platform/gtk/gtk_backend.h"

#include <memory>
#include <utility>

#include "platform/facilities/facilities.h"
#include "platform/facilities/base_directories.h"
#include "platform/gtk/gtk_asset_scheme.h"
#include "platform/gtk/gtk_main_thread.h"
#include "platform/gtk/gtk_window_facility.h"
#include "platform/private_files.h"

namespace tarvo::platform {

App AppBuilder::build(config::AppContext context) {
  return build(std::move(context), [](AppCore& core) { return std::make_unique<gtk::GtkBackend>(core); });
}

}  // namespace tarvo::platform

namespace tarvo::platform::gtk {

namespace {

// Beside the executable; WebKit loads every module in it into each web process.
constexpr const char* kExtensionFolder = "tarvo-extensions";
// The webview's storage and cache, inside the data folder.
constexpr const char* kWebviewFolder = "webview";
constexpr const char* kWebviewCacheFolder = "webview-cache";

}  // namespace

GtkBackend::GtkBackend(AppCore& core)
    : core_(core),
      main_thread_(std::this_thread::get_id()),
      data_dir_(std::filesystem::path(g_get_user_data_dir()) / core.context.config.identifier) {
  // GTK is touched only now, after the configuration was built: a failed start-up before this
  // point must not need a display.
  if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open the display");
  // Before anything is written into it, the webview's storage included.
  make_private_folder(data_dir_);
  make_private_folder(data_dir_ / kWebviewFolder);
  make_private_folder(data_dir_ / kWebviewCacheFolder);
  tighten_tree(data_dir_);
  create_web_context();
  create_window();
  const std::string& label = core_.context.config.window.label;
  core_.facilities.push_back(make_window_facility(window_, GTK_WIDGET(view_), label));
  core_.facilities.push_back(
      make_event_facility(listeners_, [this](std::string script) { run_script(std::move(script)); }));
}

GtkBackend::~GtkBackend() {
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkBackend::create_web_context() {
  // Storage and cache both stay inside the application's data folder: the program writes
  // nowhere else of its own accord.
  const std::string data = (data_dir_ / kWebviewFolder).string();
  const std::string cache = (data_dir_ / kWebviewCacheFolder).string();
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  const std::string extensions = (executable_dir() / kExtensionFolder).string();
  webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
  register_asset_scheme(web_context_.get(), core_.context.assets);
  g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), this);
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
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_navigation_committed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (core_.allow_automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
}

int GtkBackend::run() {
  main_thread_ = std::this_thread::get_id();
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, kStartUri);
  gtk_main();
  end_process(Ending::exit, 0);
}

void GtkBackend::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

void GtkBackend::spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

void GtkBackend::on_destroy(GtkWidget*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  backend->window_ = nullptr;
  backend->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace tarvo::platform::gtk
