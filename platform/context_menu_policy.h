#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tarvo::platform {

// What the engine's own context menu would hold, item by item, reduced to what the decision
// needs to know.
enum class MenuItem { cut, copy, paste, select_all, separator, other };

// Where the right click landed.
struct MenuTarget {
  bool editable = false;   // a text field or other editable content
  bool selection = false;  // selected text
};

// The positions of the engine's items that the program shows: the editing items (cut, copy,
// paste, select all) in a text field and on selected text, nothing anywhere else. The engine's
// navigation items (back, reload, ...) would let a user leave or reload the program's own page.
// Separators stay only between two kept items. Empty: no menu at all.
[[nodiscard]] std::vector<std::size_t> kept_menu_items(std::span<const MenuItem> items, MenuTarget target);

}  // namespace tarvo::platform
