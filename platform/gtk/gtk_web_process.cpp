#include "platform/gtk/gtk_asset_scheme.h"
#include "platform/gtk/gtk_backend.h"

namespace tarvo::platform::gtk {

namespace {

// Shown in place of the page once it has failed too often: the window is frameless, so without
// a page it would be a blank rectangle that answers nothing.
constexpr const char* kCrashedPage = R"HTML(<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Tarvo</title>
<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;
background:#0b1220;color:#e2e8f0;font:15px system-ui,sans-serif}main{max-width:34em;padding:2em}</style></head>
<body><main id="crashed"><h1>Окно приложения не может работать</h1>
<p>Процесс, который показывает страницу приложения, аварийно завершился несколько раз подряд, и страница больше
не перезагружается. Закройте Tarvo (Alt+F4) и запустите его снова.</p>
<p lang="en">The process that shows the application page ended unexpectedly several times in a row, so the page is no
longer reloaded. Close Tarvo (Alt+F4) and start it again.</p></main></body></html>)HTML";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded the memory limit";
    default:
      return "was ended";
  }
}

}  // namespace

void GtkBackend::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (backend->ending_) return;
  g_warning("the web process %s", reason_text(reason));
  // The page's subscriptions, and what facilities kept running for it, died with its process.
  backend->page_gone();
  if (backend->reload_guard_.allow(ReloadGuard::Clock::now())) {
    webkit_web_view_load_uri(view, kStartUri);
  } else {
    g_warning("the page failed too often; the notice takes its place");
    webkit_web_view_load_html(view, kCrashedPage, kStartUri);
  }
}

}  // namespace tarvo::platform::gtk
