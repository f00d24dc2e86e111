#pragma once

#include <webkit2/webkit2.h>

#include "config/asset_store.h"

namespace tarvo::platform::gtk {

// The scheme under which the page and its files are served: tarvo://localhost/...
inline constexpr const char* kAssetScheme = "tarvo";
inline constexpr const char* kStartUri = "tarvo://localhost/";

// Serves `store` (which must outlive `context`) under the asset scheme. Pages there count as
// secure, so they keep the storage and APIs of an https page.
void register_asset_scheme(WebKitWebContext* context, const config::AssetStore& store);

}  // namespace tarvo::platform::gtk
