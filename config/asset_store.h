#pragma once

// The web UI's files, compiled into the program Brotli-compressed and found through a
// perfect-hash table that the build generates from dist/.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/perfect_hash.h"
#include "platform/asset_lookup.h"

namespace tarvo::config {

struct AssetEntry {
  std::string_view path;                 // leading "/", "/" between folders
  std::span<const std::uint8_t> stored;  // one complete Brotli stream
};

// A hash a content security policy would name, e.g. "'sha256-...'".
struct PolicyHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view text;
};

struct PageHashes {
  std::string_view path;
  std::span<const PolicyHash> hashes;
};

// A perfect-hash map over constant data: every key has a slot of its own.
template <class Entry>
struct PerfectTable {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
};

using AssetTable = PerfectTable<AssetEntry>;
using PageHashTable = PerfectTable<PageHashes>;

// Refers to constant tables and owns nothing, so copies are cheap and any thread may use it.
class AssetStore {
 public:
  AssetStore() = default;  // holds no file
  AssetStore(AssetTable files, std::span<const PolicyHash> global_hashes, PageHashTable page_hashes = {})
      : files_(files), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  // The decompressed file at `path` (exact bytes, leading "/"), or none when the path is not
  // in the table or its stream does not decode.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // Every entry in table order with its stored, still compressed bytes.
  [[nodiscard]] std::span<const AssetEntry> iterate() const { return files_.entries; }
  // The global hashes in order, then those of the page at `path`.
  [[nodiscard]] std::vector<PolicyHash> policy_hashes(std::string_view path) const;

 private:
  AssetTable files_;
  std::span<const PolicyHash> global_hashes_;
  PageHashTable page_hashes_;
};

// The store over the files of dist/ that the build compiled in.
[[nodiscard]] AssetStore embedded_asset_store();

using platform::ServedAsset;

// Applies the serving rule (trailing "/", percent-decoding, ".html", "/index.html" fallbacks).
// Fails with "asset not found: <path>" when nothing serves.
[[nodiscard]] Expected<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path);

// The type a file is served as, from its key and, for pictures, its first bytes.
[[nodiscard]] std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body);

}  // namespace tarvo::config
