/*
 * Looks up compiled-in files and page hashes by exact path through one shared table search, and
 * decompresses a file anew on every get, so callers own the bytes they receive.
 */
#include "config/asset_store.h"

#include "config/brotli_decode.h"

namespace tarvo::config {

namespace {

template <class Entry>
const Entry* find_entry(const PerfectTable<Entry>& table, std::string_view path) {
  std::size_t slot = 0;
  if (!candidate_slot(table.key, table.displacements, table.entries.size(), path, slot)) return nullptr;
  const Entry& entry = table.entries[slot];
  // A path outside the table can still land on an occupied slot, so the stored path has to confirm
  // the match.
  return entry.path == path ? &entry : nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view path) const {
  const AssetEntry* entry = find_entry(files_, path);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->stored);
}

std::vector<PolicyHash> AssetStore::policy_hashes(std::string_view path) const {
  std::vector<PolicyHash> out(global_hashes_.begin(), global_hashes_.end());
  if (const PageHashes* page = find_entry(page_hashes_, path))
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  return out;
}

}  // namespace tarvo::config
