#pragma once

#include <webkit2/webkit2.h>

#include "platform/asset_lookup.h"

namespace tarvo::platform::gtk {

// The scheme under which the page and its files are served: tarvo://localhost/...
inline constexpr const char* kAssetScheme = "tarvo";
inline constexpr const char* kStartUri = "tarvo://localhost/";

// Serves what `assets` (which must outlive `context`) finds under the asset scheme. Pages there
// count as secure, so they keep the storage and APIs of an https page.
void register_asset_scheme(WebKitWebContext* context, const AssetLookup& assets);

}  // namespace tarvo::platform::gtk
