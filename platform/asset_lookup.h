#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace tarvo::platform {

// One answer of the asset scheme.
struct ServedAsset {
  std::string key;           // the key that was found
  std::string content_type;  // e.g. "text/html"
  std::vector<std::uint8_t> body;
};

// Answers one request path of the asset scheme; fails when nothing serves it. Called from the
// main thread, for as long as the window lives.
using AssetLookup = std::function<Expected<ServedAsset>(std::string_view request_path)>;

}  // namespace tarvo::platform
