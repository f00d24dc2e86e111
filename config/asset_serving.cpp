/*
 * Turns a request path into a stored file and its content type. serve_asset normalises the path,
 * tries a fixed series of keys against the store, and passes the first body found to
 * content_type_for, which looks at leading bytes before the extension.
 */
#include <array>
#include <utility>

#include "config/asset_store.h"

namespace tarvo::config {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is, as browsers leave it.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input: "%41" decodes to "A", while "%4" at the end is copied
    // unchanged. Decoding is a single pass, so "%2541" gives "%41".
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::initializer_list<std::uint8_t> magic) {
  // Keeps the loop below from reading past a body shorter than the signature.
  if (body.size() < magic.size()) return false;
  std::size_t i = 0;
  for (std::uint8_t b : magic)
    if (body[i++] != b) return false;
  return true;
}

}  // namespace

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body) {
  // A picture's name may lie about its format (the default avatar is a JPEG named .png);
  // the webview decodes what the type says, so pictures go by their bytes first.
  if (starts_with_bytes(body, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (starts_with_bytes(body, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> by_extension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
  }};
  // The comparison is case-sensitive, so ".SVG" falls through to the generic type.
  for (const auto& [extension, type] : by_extension)
    if (key.ends_with(extension)) return std::string(type);
  return "application/octet-stream";
}

Expected<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path) {
  std::string_view raw = request_path;
  // Removed before decoding and only once, so an encoded "%2F" at the end survives as part of the
  // name.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;

  // Order decides: "/about" tries "/about", "/about.html", "/about/index.html", then the root
  // page. That last key answers unknown paths, so the failure below is reached only when the root
  // page cannot be read either.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    if (auto body = store.get(candidate)) {
      ServedAsset served;
      served.key = candidate;
      // Typed by the key that matched, not the one requested: "/about" served from "/about.html"
      // is text/html.
      served.content_type = content_type_for(candidate, *body);
      served.body = std::move(*body);
      return served;
    }
  }
  return failure("asset not found: " + path);
}

}  // namespace tarvo::config
