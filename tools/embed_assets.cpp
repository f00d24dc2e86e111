// Build-time generator: turns the built web UI folder into the C++ source of the embedded
// asset store (Brotli streams, a perfect-hash table, script hashes). Its top-level browser-only/
// folder, which the window never asks for, is left out.
//
//   embed_assets <dist folder> <output .cpp>
//
// Fails the build, with a message on standard error, when the folder has no index.html, a
// stream does not decode back to its file, or no table can be found.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/brotli_decode.h"
#include "config/perfect_hash.h"

namespace fs = std::filesystem;
using tarvo::config::Displacement;
using tarvo::config::PathHash;

namespace {

struct File {
  std::string path;  // "/" + path relative to the folder, "/" between folders
  std::vector<std::uint8_t> content;
  std::vector<std::uint8_t> stored;
};

struct Table {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_file;
};

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build's folder of what only a browser loads (the voice room with its media library): the
// window never asks for it, so the program does not carry it.
constexpr std::string_view kBrowserOnly = "browser-only";

std::vector<File> collect(const fs::path& root) {
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto& item = *it;
    if (item.is_directory() && it.depth() == 0 && item.path().filename() == kBrowserOnly) {
      it.disable_recursion_pending();
      continue;
    }
    if (!item.is_regular_file()) continue;
    File f;
    f.path = "/" + fs::relative(item.path(), root).generic_string();
    f.content = read_file(item.path());
    files.push_back(std::move(f));
  }
  // Byte order of the paths keeps the output the same from build to build.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(),
                             &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// Tries one key: buckets by g, the fullest first, each given the first displacement pair
// that puts all its paths into free slots.
std::optional<Table> try_key(std::uint64_t key, const std::vector<File>& files) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = (n + 4) / 5;
  std::vector<PathHash> hashes;
  for (const File& f : files) hashes.push_back(tarvo::config::hash_path(key, f.path));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  Table table;
  table.key = key;
  table.displacements.assign(bucket_count, Displacement{0, 0});
  std::vector<std::optional<std::size_t>> slots(n);
  std::vector<std::uint32_t> tried(n, 0);
  std::uint32_t generation = 0;

  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        bool fits = true;
        const Displacement d{d1, d2};
        for (std::size_t i : bucket) {
          const std::uint32_t slot = tarvo::config::slot_of(hashes[i], std::span(&d, 1), n);
          if (slots[slot] || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
        }
        if (!fits) continue;
        table.displacements[b] = d;
        for (std::size_t i : bucket) slots[tarvo::config::slot_of(hashes[i], std::span(&d, 1), n)] = i;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  for (const auto& s : slots) table.slot_to_file.push_back(*s);
  return table;
}

Table find_table(const std::vector<File>& files) {
  // A fixed seed keeps the key, and so the generated source, stable for a given file set.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (auto table = try_key(state, files)) return *table;
  }
  throw std::runtime_error("no perfect-hash table found for these paths");
}

std::string script_hash(const std::vector<std::uint8_t>& content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, content.data(), content.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Octal escapes stop after three digits, so no following character can run into them.
std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string render(const std::vector<File>& files, const Table& table) {
  std::ostringstream o;
  o << "// Generated by tools/embed_assets.cpp from the built web UI. Do not edit.\n"
       "#include \"config/asset_store.h\"\n\nnamespace tarvo::config {\nnamespace {\n\n";
  for (std::size_t slot = 0; slot < table.slot_to_file.size(); ++slot) {
    const File& f = files[table.slot_to_file[slot]];
    o << "// " << c_string(f.path) << ": " << f.content.size() << " bytes, " << f.stored.size() << " stored\n";
    o << "constexpr std::uint8_t kStored" << slot << "[] = {";
    for (std::size_t i = 0; i < f.stored.size(); ++i) {
      if (i % 24 == 0) o << "\n";
      o << static_cast<unsigned>(f.stored[i]) << ",";
    }
    o << "\n};\n\n";
  }
  o << "constexpr AssetEntry kEntries[] = {\n";
  for (std::size_t slot = 0; slot < table.slot_to_file.size(); ++slot)
    o << "    {" << c_string(files[table.slot_to_file[slot]].path) << ", kStored" << slot << "},\n";
  o << "};\n\nconstexpr Displacement kDisplacements[] = {\n";
  for (const Displacement& d : table.displacements) o << "    {" << d.first << "u, " << d.second << "u},\n";
  o << "};\n\n";

  std::vector<std::string> hashes;
  for (const File& f : files)  // already in path order
    if (f.path.ends_with(".js")) hashes.push_back(script_hash(f.content));
  if (!hashes.empty()) {
    o << "constexpr PolicyHash kGlobalHashes[] = {\n";
    for (const std::string& h : hashes) o << "    {PolicyHash::Kind::script, " << c_string(h) << "},\n";
    o << "};\n\n";
  }
  o << "}  // namespace\n\nAssetStore embedded_asset_store() {\n"
    << "  return AssetStore(AssetTable{0x" << std::hex << table.key << std::dec << "ULL, kDisplacements, kEntries}, "
    << (hashes.empty() ? "{}" : "kGlobalHashes") << ", PageHashTable{});\n}\n\n}  // namespace tarvo::config\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist folder> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    if (!fs::is_regular_file(root / "index.html")) {
      std::cerr << "embed_assets: " << (root / "index.html").string()
                << " is missing: run scripts/build-web.sh first\n";
      return 1;
    }
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");

    std::vector<File> files = collect(root);
    for (File& f : files) {
      f.stored = compress(f.content);
      const auto back = tarvo::config::brotli_decode(f.stored);
      if (!back || *back != f.content)
        throw std::runtime_error("stored stream of " + f.path + " does not decode to the file");
    }
    const Table table = find_table(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::size_t slot = 0;
      if (!tarvo::config::candidate_slot(table.key, table.displacements, files.size(), files[i].path, slot) ||
          table.slot_to_file[slot] != i)
        throw std::runtime_error("table check failed for " + files[i].path);
    }

    const std::string source = render(files, table);
    const fs::path out = argv[2];
    const fs::path tmp = out.string() + ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o << source;
      if (!o.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
}
