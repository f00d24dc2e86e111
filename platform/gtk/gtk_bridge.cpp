#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/call_arguments.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/glib/main_loop.h"
#include "platform/glib/owned.h"

namespace tarvo::platform::gtk {

namespace {

// The reply's parameters. The answer text is handed to the variant as it is, not copied into it:
// an answer can be a whole table of rows.
GVariant* reply_parameters(bool ok, std::string text) {
  auto* held = new std::string(std::move(text));
  GVariant* body = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, FALSE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, held);
  GVariant* items[] = {g_variant_new_boolean(ok), body};
  return g_variant_new_tuple(items, 2);
}

}  // namespace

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
                                              glib::Owned<WebKitUserMessage> release(m);
                                            else
                                              glib::post([m] { glib::Owned<WebKitUserMessage> release(m); });
                                          });
  // The answer comes as text so that ordered records keep their field order on the way.
  Resolver resolver = Resolver::with_text_sink([held](bool ok, std::string text) {
    auto reply = [held, ok, text = std::move(text)]() mutable {
      webkit_user_message_send_reply(held.get(),
                                     webkit_user_message_new("invoke-reply", reply_parameters(ok, std::move(text))));
    };
    // Answers given inside the call go straight back; the others hop to the main thread first.
    if (g_main_context_is_owner(g_main_context_default()))
      reply();
    else
      glib::post(std::move(reply));
  });

  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) {
    resolver.reject("malformed command call");
    return;
  }
  // The extension installs the bridge in top frames only, so the address is always a top frame's.
  const char* name = nullptr;
  const char* args = nullptr;
  const char* uri = nullptr;
  g_variant_get(params, "(&s&s&s)", &name, &args, &uri);

  CommandCall call;
  Json name_value = Json::parse(name, nullptr, false);
  if (!name_value.is_string()) {
    resolver.reject("malformed command call");
    return;
  }
  call.name = name_value.get<std::string>();
  Expected<Json> decoded = decode_arguments(args);
  if (!decoded) {
    resolver.reject(decoded.error());
    return;
  }
  call.args = std::move(*decoded);
  call.page_url = uri;
  call.window_label = core_.records.window.label;
  call.webview_label = core_.records.window.label;
  call.resolver = std::move(resolver);
  core_.router->route(std::move(call), *this);
}

}  // namespace tarvo::platform::gtk
