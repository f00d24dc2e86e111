#include "platform/gtk/gtk_backend.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "platform/facilities/facilities.h"
#include "platform/facilities/base_directories.h"
#include "platform/gtk/gtk_asset_scheme.h"
#include "platform/gtk/gtk_context_menu.h"
#include "platform/glib/main_loop.h"
#include "platform/gtk/gtk_window_facility.h"
#include "platform/startup_environment.h"
#include "platform/gtk/gtk_window_settings.h"
#include "platform/private_files.h"
#include "platform/process_restart.h"

namespace tarvo::platform {

App AppBuilder::build(AppRecords records) {
  return build(std::move(records), [](AppCore& core) { return std::make_unique<gtk::GtkBackend>(core); });
}

}  // namespace tarvo::platform

namespace tarvo::platform::gtk {

namespace {

// Beside the executable; WebKit loads every module in it into each web process.
constexpr const char* kExtensionFolder = "tarvo-extensions";
// The webview's storage, inside the data folder.
constexpr const char* kWebviewFolder = "webview";

// Without its module the page gets no bridge: no window controls, no drag, no local database,
// and WebKit says nothing about it. That is a broken installation, refused before any window.
std::filesystem::path bridge_extension_folder() {
  const std::filesystem::path folder = executable_dir() / kExtensionFolder;
  const std::filesystem::path module = folder / TARVO_BRIDGE_MODULE;
  if (::access(module.c_str(), R_OK) != 0 || !std::filesystem::is_regular_file(module))
    throw BuildError("the command bridge module " + module.string() + " is missing");
  return folder;
}

}  // namespace

GtkBackend::GtkBackend(AppCore& core)
    : core_(core),
      main_thread_(std::this_thread::get_id()),
      data_dir_(std::filesystem::path(g_get_user_data_dir()) / core.records.identity.identifier),
      program_path_(program_path_as_started(core.start_args)) {
  const std::filesystem::path extensions = bridge_extension_folder();
  // Set before GTK starts, so the web processes inherit it too.
  if (should_skip_accessibility_bus(read_accessibility_facts())) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GTK_A11Y", "none", TRUE);
  }
  // GTK is touched only now, after the configuration was built: a failed start-up before this
  // point must not need a display.
  if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open the display");
  // Before anything is written into it, the webview's storage included.
  // A folder that stays open to others is no reason not to start: the user is told, and the next start
  // tries again.
  if (!make_private_folder(data_dir_) || !make_private_folder(data_dir_ / kWebviewFolder) || !tighten_tree(data_dir_))
    g_warning("the data folder %s could not be made readable by its owner only", data_dir_.c_str());
  create_web_context(extensions);
  create_window();
  core_.facilities.push_back(make_window_facility(window_, GTK_WIDGET(view_), core_.records.window));
  core_.facilities.push_back(
      make_event_facility(listeners_, [this](std::string script) { run_script(std::move(script)); }));
  // The web process starts with the load: it starts while the window is shown. Nothing of the page
  // reaches the host before the main loop runs, and by then every facility is in place.
  webkit_web_view_load_uri(view_, start_uri(core_.records.window).c_str());
}

GtkBackend::~GtkBackend() {
  if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkBackend::create_web_context(const std::filesystem::path& extensions) {
  // What the page keeps (local storage, its databases) belongs with the user's data; what the
  // engine can fetch again (the HTTP disk cache and the like) goes with the user's caches, where
  // backups and clean-ups expect it.
  auto manager =
      make_data_manager(core_.records.window, data_dir_ / kWebviewFolder,
                        std::filesystem::path(g_get_user_cache_dir()) / core_.records.identity.identifier / "webview");
  web_context_ = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
  // Test builds echo the page's console to standard output, where window tests read what a page
  // logs. The extension writes it, masking the session token that socket failures carry; the
  // engine's own echo would print it as it stands.
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_.get(), g_variant_new("(b)", core_.allow_automation ? TRUE : FALSE));
  register_asset_scheme(web_context_.get(), core_.records.assets);
  g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  if (core_.allow_automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void GtkBackend::create_window() {
  const WindowSettings& settings = core_.records.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_settings(window_, settings);

  const WindowIcon& icon = core_.records.default_icon;
  if (icon.rgba && icon.width > 0 && icon.height > 0) {
    // The pixels are the program's constant data: the picture borrows them.
    auto picture = glib::adopt(gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                        icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window_, picture.get());
  }

  auto web_settings = glib::adopt(webkit_settings_new());
  // Decided once per start, from files and the environment only: no GL is started to ask.
  if (!gl_compositing_pays(read_graphics_facts()))
    webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings",
                                       web_settings.get(), "is-controlled-by-automation",
                                       core_.allow_automation ? TRUE : FALSE, nullptr));
  apply_view_settings(view_, settings);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  limit_context_menu(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_navigation_committed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (core_.allow_automation) {
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  }
}

int GtkBackend::run() {
  main_thread_ = std::this_thread::get_id();
  show_window(window_, GTK_WIDGET(view_), core_.records.window);
  gtk_main();
  end_process(Ending::exit, 0);
}

void GtkBackend::run_on_main(std::function<void()> fn) { glib::post(std::move(fn)); }

void GtkBackend::spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

void GtkBackend::on_destroy(GtkWidget*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  backend->window_ = nullptr;
  backend->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace tarvo::platform::gtk
