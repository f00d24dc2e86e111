// Loaded into every web process of the window. Installs the command bridge into local pages
// only: a page from anywhere else must not reach the host at all, and the host cannot tell
// frames apart on its own, so the web process tells it which page each call comes from.

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <string>

#include "platform/gtk/extension/bridge_script.h"
#include "platform/glib/owned.h"
#include "platform/local_page.h"
#include "platform/token_mask.h"

namespace {

using tarvo::platform::glib::Owned;

void settle(JSCValue* callback, bool ok, const char* answer) {
  Owned<JSCValue> result(jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, answer, G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  Owned<JSCValue> callback(static_cast<JSCValue*>(data));
  GError* raw_error = nullptr;
  Owned<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error));
  Owned<GError> error(raw_error);
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply.get());
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
      gboolean ok = FALSE;
      const char* answer = nullptr;
      g_variant_get(params, "(b&s)", &ok, &answer);
      settle(callback.get(), ok, answer);
      return;
    }
  }
  // The host went away or dropped the call: the page hears a text, as for any failure.
  std::string text = error ? error->message : "no answer from the host";
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
  }
  quoted += '"';
  settle(callback.get(), false, quoted.c_str());
}

// post(nameJson, argsJson, settle) as the bridge script calls it.
void post(const char* name, const char* args, JSCValue* callback, gpointer data) {
  auto* page = WEBKIT_WEB_PAGE(data);
  // Still the only way to learn which document of the page calls; the bridge lives in the
  // top frame alone, so that frame's address is the caller's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  const char* uri = frame ? webkit_frame_get_uri(frame) : nullptr;
  GVariant* params = g_variant_new("(sss)", name ? name : "\"\"", args ? args : "{}", uri ? uri : "");
  WebKitUserMessage* message = webkit_user_message_new("invoke", params);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(callback));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !tarvo::platform::is_local_page(uri)) return;
  Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  Owned<JSCValue> native(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(post), page, nullptr, G_TYPE_NONE, 3,
                                                G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE));
  Owned<JSCValue> install(jsc_context_evaluate(context.get(), tarvo::platform::gtk::extension::kBridgeScript, -1));
  Owned<JSCValue> done(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
}

const char* level_name(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return "INFO";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return "WARN";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return "ERROR";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return "DEBUG";
    default:
      return "LOG";
  }
}

// One line per message, "CONSOLE <LEVEL> <text>", with every token value masked: a socket that
// fails reports its address, and the chat socket's address carries the session token.
void on_console_message(WebKitWebPage*, WebKitConsoleMessage* message, gpointer) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const char* text = webkit_console_message_get_text(message);
  const char* level = level_name(webkit_console_message_get_level(message));
#pragma GCC diagnostic pop
  std::string line = tarvo::platform::mask_tokens(text ? text : "");
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::printf("CONSOLE %s %s\n", level, line.c_str());
  std::fflush(stdout);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
#pragma GCC diagnostic pop
}

}  // namespace

// The host passes "(b)": whether the page's console is echoed (test builds only).
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  auto* settings = const_cast<GVariant*>(data);
  gboolean echo_console = FALSE;
  if (settings && g_variant_is_of_type(settings, G_VARIANT_TYPE("(b)"))) g_variant_get(settings, "(b)", &echo_console);
  if (echo_console) g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
