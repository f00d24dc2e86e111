#pragma once

#include <optional>
#include <string>

namespace tarvo::platform {

// The record of the program's one window, as the configuration fills it. Every field is listed,
// defaults included, so the backend takes each value from here rather than from its own defaults.
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // a page of the asset store
  bool create = true;
  std::string title = "Tarvo";
  double width = 1280;
  double height = 800;
  double min_width = 900;
  double min_height = 600;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;  // no position: the system places the window
  std::optional<double> y;
  bool center = false;
  bool decorations = false;  // the web UI draws its own title bar
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;  // follows the system
  std::optional<std::string> background_color;
  std::optional<std::string> window_effects;
  std::optional<double> prevent_overflow;
  std::optional<std::string> window_classname;
  std::optional<std::string> parent;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  bool incognito = false;
  bool browser_extensions_enabled = false;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // not set: the platform's default
  std::optional<bool> background_throttling;
  bool javascript_disabled = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
};

}  // namespace tarvo::platform
