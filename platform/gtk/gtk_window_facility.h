#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform::gtk {

// "window": what the page may do with and ask of its own window. Main thread only.
class WindowFacility final : public Facility {
 public:
  // `window` and `content` (the webview) outlive the facility's use: both live until the process ends.
  WindowFacility(GtkWindow* window, GtkWidget* content, std::string label);
  [[nodiscard]] std::string_view word() const override { return "window"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;

 private:
  GtkWindow* window_;
  GtkWidget* content_;
  std::string label_;
};

}  // namespace tarvo::platform::gtk
