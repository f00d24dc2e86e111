#pragma once

// First cut of the embedded asset store's interface; the asset work fills it in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::config {

class AssetStore {
 public:
  // The decompressed file at `path` (exact bytes, leading "/"), or none.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
};

// The answer of the serving layer for one request path of the asset scheme.
struct ServedAsset {
  std::string key;           // the key that was found
  std::string content_type;  // e.g. "text/html"
  std::vector<std::uint8_t> body;
};

// Applies the serving rule (trailing "/", percent-decoding, ".html", "/index.html" fallbacks).
// Empty with `error` set to "asset not found: <path>" when nothing serves.
[[nodiscard]] std::optional<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path,
                                                     std::string* error);

}  // namespace tarvo::config
