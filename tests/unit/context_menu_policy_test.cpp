/*
 * Checks, from a table of menus, which entries kept_menu_items leaves for a given click target,
 * comparing positions rather than the items themselves.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/context_menu_policy.h"

namespace {

using tarvo::platform::kept_menu_items;
using tarvo::platform::MenuItem;
using tarvo::platform::MenuTarget;

constexpr auto cut = MenuItem::cut;
constexpr auto copy = MenuItem::copy;
constexpr auto paste = MenuItem::paste;
constexpr auto all = MenuItem::select_all;
constexpr auto sep = MenuItem::separator;
constexpr auto other = MenuItem::other;

TEST(ContextMenuPolicy, OnlyEditingItemsInTextFieldsAndOnSelectedText) {
  struct Case {
    const char* what;
    std::vector<MenuItem> items;
    MenuTarget target;
    // Positions in `items`, counted from 0 in ascending order; empty means that no entry stays.
    std::vector<std::size_t> kept;
  };
  // A separator stays only between two kept items, one for each gap. In the row about separators,
  // copy at 2 and select all at 7 stay; of the separators at 3, 4 and 6 between them only the last
  // does, and 0, 1 and 8 go because they have no kept item on one side.
  const std::vector<Case> cases = {
      // The page itself: back, forward, stop, reload, inspect.
      {"the page", {other, other, other, other, sep, other}, {}, {}},
      {"a link", {other, other, other, other}, {}, {}},
      {"an image", {other, other, sep, other}, {}, {}},
      // A text field: spelling guesses, cut copy paste delete, select all, input methods, emoji.
      {"a text field",
       {other, other, sep, cut, copy, paste, other, sep, all, sep, other, other},
       {.editable = true},
       {3, 4, 5, 7, 8}},
      {"a text field, no spelling", {cut, copy, paste, other, sep, all}, {.editable = true}, {0, 1, 2, 4, 5}},
      {"selected text", {copy, other, sep, other}, {.selection = true}, {0}},
      {"selected text in a link", {other, other, sep, copy}, {.selection = true}, {3}},
      {"selected text in a field",
       {cut, copy, paste, sep, all},
       {.editable = true, .selection = true},
       {0, 1, 2, 3, 4}},
      {"editing items off a field and a selection", {cut, copy, paste, sep, all}, {}, {}},
      {"separators only between kept items",
       {sep, sep, copy, sep, sep, other, sep, all, sep},
       {.editable = true},
       {2, 6, 7}},
      {"a field whose menu has nothing to edit", {other, sep, other}, {.editable = true}, {}},
      {"an empty menu", {}, {.editable = true}, {}},
  };
  // EXPECT lets the remaining rows run after a failure, and `what` names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(kept_menu_items(c.items, c.target), c.kept) << c.what;
}

}  // namespace
