#pragma once

// First cut of the compiled configuration; the configuration work completes the records
// while keeping these names.

#include <cstdint>
#include <memory>
#include <string>

#include "config/acl/authority.h"
#include "config/asset_store.h"

namespace tarvo::config {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Tarvo";
  int width = 1280;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  bool decorations = false;
  bool resizable = true;
  bool visible = true;
  bool center = false;
};

struct PackageIdentity {
  std::string name = "Tarvo";
  std::string version = "0.2.8";
};

// 32 x 32 RGBA, rows top to bottom.
struct Icon {
  const std::uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
};

struct AppConfig {
  std::string product_name = "Tarvo";
  std::string version = "0.2.8";
  std::string identifier = "com.tarvosoft.app";
  WindowSettings window;
};

struct AppContext {
  AppConfig config;
  AssetStore assets;
  Icon default_icon;
  PackageIdentity package;
  std::string pattern = "brownfield";
  std::shared_ptr<const acl::AccessAuthority> authority;
};

// Builds the whole configuration; runs on the configuration thread. Throws on failure.
AppContext build_context(AssetStore assets);

}  // namespace tarvo::config
