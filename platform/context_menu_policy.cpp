#include "platform/context_menu_policy.h"

namespace tarvo::platform {

std::vector<std::size_t> kept_menu_items(std::span<const MenuItem> items, MenuTarget target) {
  std::vector<std::size_t> kept;
  if (!target.editable && !target.selection) return kept;
  // The last separator seen since the last kept item: shown only when another kept item follows.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t separator = kNone;
  for (std::size_t i = 0; i < items.size(); ++i) {
    switch (items[i]) {
      case MenuItem::cut:
      case MenuItem::copy:
      case MenuItem::paste:
      case MenuItem::select_all:
        if (separator != kNone) kept.push_back(separator);
        separator = kNone;
        kept.push_back(i);
        break;
      case MenuItem::separator:
        if (!kept.empty()) separator = i;
        break;
      case MenuItem::other:
        break;
    }
  }
  return kept;
}

}  // namespace tarvo::platform
