/*
 * Trims WebKit's context menu just before it opens. The signal handler turns the menu's items into
 * a list of kinds, asks kept_menu_items which positions stay for the clicked spot, then empties
 * the menu and refills it from those positions. The handler is connected without user data and
 * keeps nothing from one menu to the next.
 */
#include "platform/gtk/gtk_context_menu.h"

#include <vector>

#include "platform/context_menu_policy.h"

namespace tarvo::platform::gtk {

namespace {

// The separator test comes first: a separator has no stock action and would otherwise end up as
// `other`.
MenuItem item_kind(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return MenuItem::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return MenuItem::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return MenuItem::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return MenuItem::select_all;
    default:
      return MenuItem::other;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(at->data));
  std::vector<MenuItem> kinds;
  kinds.reserve(items.size());
  // kinds[i] describes items[i], so the indices that come back select directly from `items`.
  for (WebKitContextMenuItem* item : items) kinds.push_back(item_kind(item));
  const MenuTarget target{
      .editable = hit && webkit_hit_test_result_context_is_editable(hit),
      .selection = hit && webkit_hit_test_result_context_is_selection(hit),
  };
  const std::vector<std::size_t> kept = kept_menu_items(kinds, target);
  if (kept.empty()) return TRUE;  // handled: no menu is shown
  // Removing drops the menu's reference, so the kept items are held while the menu is rebuilt.
  std::vector<WebKitContextMenuItem*> shown;
  for (std::size_t index : kept) shown.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(items[index])));
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : shown) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // FALSE lets WebKit show the menu as it has just been rebuilt.
  return FALSE;
}

}  // namespace

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tarvo::platform::gtk
