/*
 * Answers the webview's requests for the asset scheme from the program's asset lookup. WebKit
 * calls serve with the path, and answer wraps the found body, or the lookup's error text as a 404,
 * in a response.
 */
#include "platform/gtk/gtk_asset_scheme.h"

#include <string>
#include <vector>

#include "platform/glib/owned.h"

namespace tarvo::platform::gtk {

namespace {

void answer(WebKitURISchemeRequest* request, int status, const char* content_type, std::vector<std::uint8_t> body) {
  // Moved to the heap so GLib can borrow the bytes without a copy; the free function deletes the
  // vector when the last reference to them goes, which may be after this function returns.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  glib::Owned<GBytes> bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
      owned));
  const gsize length = g_bytes_get_size(bytes.get());
  auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetLookup*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as an empty one, since a string cannot be built from null.
  auto asset = assets(path ? path : "");
  if (asset) {
    answer(request, 200, asset->content_type.c_str(), std::move(asset->body));
    return;
  }
  const std::string& error = asset.error();
  answer(request, 404, "text/plain; charset=utf-8", std::vector<std::uint8_t>(error.begin(), error.end()));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetLookup& assets) {
  // The context keeps only the address of assets and gets no destroy function, so it never frees
  // it. The const_cast just fits the gpointer; serve reads it as const again.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, const_cast<AssetLookup*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
}

}  // namespace tarvo::platform::gtk
