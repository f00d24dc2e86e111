#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_builder.h"
#include "platform/app_handle.h"
#include "platform/event_listeners.h"
#include "platform/glib/owned.h"
#include "platform/reload_guard.h"
#include "platform/resize_edges.h"
#include "platform/task_runtime.h"

namespace tarvo::platform::gtk {

// The application on GTK 3 + WebKitGTK: one window with one webview, the asset scheme, the
// command bridge and the AppHandle that commands and facilities see.
class GtkBackend final : public Backend, public AppHandle {
 public:
  // Opens the display (throws when there is none), creates the window and the webview, and
  // adds the "window" and "event" facilities to `core`.
  explicit GtkBackend(AppCore& core);
  ~GtkBackend() override;

  int run() override;

  [[nodiscard]] const AppRecords& records() const override { return core_.records; }
  [[nodiscard]] std::filesystem::path data_dir() const override { return data_dir_; }
  [[nodiscard]] SharedState& state() override { return core_.state; }
  [[nodiscard]] const std::vector<std::string>& start_args() const override { return core_.start_args; }
  void emit(std::string_view event, OrderedJson payload) override;
  void run_on_main(std::function<void()> fn) override;
  void spawn(std::function<void()> task) override;
  void clean_up_for_exit() override;
  void exit(int code) override;
  void restart() override;

 private:
  enum class Ending { exit, restart };

  void create_web_context(const std::filesystem::path& extensions);
  void create_window();
  void run_script(std::string script);
  void on_invoke(WebKitUserMessage* message);
  void on_content_resized(int width, int height);
  // The loaded document is gone: its subscriptions end, and so does what facilities ran for it.
  void page_gone();
  // Whether the border band resizes the window now (resizable, neither maximised nor fullscreen).
  [[nodiscard]] bool has_resize_edges() const;
  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Main thread only: exit clean-up, then the process ends or starts again. Does not return.
  [[noreturn]] void end_process(Ending ending, int code);
  // From a worker: hands the ending to the main loop and waits there for good.
  [[noreturn]] void end_from_worker(Ending ending, int code);

  // Hands a web address to the desktop's URI handler (the user's browser).
  void open_in_browser(const std::string& uri);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_navigation_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  AppCore& core_;
  std::thread::id main_thread_;
  std::filesystem::path data_dir_;
  std::string program_path_;  // what a restart executes
  TaskRuntime runtime_;
  std::shared_ptr<EventListeners> listeners_ = std::make_shared<EventListeners>();
  glib::Owned<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;                // toplevel: owned by GTK until destroyed
  WebKitWebView* view_ = nullptr;              // owned by the window
  glib::Owned<GdkCursor> edge_cursor_;         // set while the pointer is on a resize edge
  ResizeEdge cursor_edge_ = ResizeEdge::none;  // the edge edge_cursor_ was made for
  int last_width_ = -1;
  int last_height_ = -1;
  bool ending_ = false;
  ReloadGuard reload_guard_;  // reloads after the web process ended
};

}  // namespace tarvo::platform::gtk
