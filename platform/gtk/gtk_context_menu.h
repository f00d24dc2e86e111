#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

// Keeps the engine's context menu to what kept_menu_items allows on `view`.
void limit_context_menu(WebKitWebView* view);

}  // namespace tarvo::platform::gtk
