/*
 * Checks the store of packed web files: placing paths by a perfect hash, unpacking the Brotli
 * bytes, choosing the file and content type for a request, and listing the policy hashes of a
 * page. The fixture builds a small store by searching for a key that gives each of its files a
 * slot of its own. The last two tests use the embedded store instead and compare it with its own
 * scripts and with the build folder on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_store.h"
#include "config/perfect_hash.h"

namespace {

using tarvo::config::AssetEntry;
using tarvo::config::AssetStore;
using tarvo::config::AssetTable;
using tarvo::config::Displacement;
using tarvo::config::PageHashes;
using tarvo::config::PageHashTable;
using tarvo::config::PolicyHash;
using tarvo::config::serve_asset;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> brotli(std::string_view s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  // Goes in as the capacity of the buffer and comes out as the length written, to which the buffer
  // is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(PerfectHashLookup, TheKnownKeyAndDisplacementsPlaceTheNinePathsInOrder) {
  const std::array<std::string_view, 9> paths = {
      "/assets/index-CalbdeFZ.css",
      "/assets/index-CYPilLzm.js",
      "/logo.svg",
      "/assets/app-DOmD4Nn3.js",
      "/avatars/user-default.png",
      "/favicon.png",
      "/index.html",
      "/favicon.ico",
      "/avatars/default.png",
  };
  const std::array<Displacement, 2> displacements{{{2, 0}, {0, 6}}};
  for (std::size_t expected = 0; expected < paths.size(); ++expected) {
    std::size_t slot = 99;
    ASSERT_TRUE(
        tarvo::config::candidate_slot(0x25543c529f98ddd2ULL, displacements, paths.size(), paths[expected], slot));
    EXPECT_EQ(slot, expected) << paths[expected];
  }
  std::size_t slot = 0;
  // With no displacement pairs there is nothing to place the path by, so the lookup reports
  // failure even for a path from the list above.
  EXPECT_FALSE(tarvo::config::candidate_slot(0x25543c529f98ddd2ULL, {}, 9, "/index.html", slot));
}

// A store of five files built here, with its own table, to check get and the serving rule
// apart from whatever the web UI build holds.
class FixtureStore : public ::testing::Test {
 protected:
  struct File {
    std::string path;
    std::string content;
  };

  void SetUp() override {
    const std::vector<File> files = {
        {"/index.html", "<!doctype html><p>page</p>"},
        {"/assets/app.js", "console.log('app')"},
        {"/about.html", "<p>about</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/my file.txt", "spaced"},
    };
    // Search a key under which the five paths take five different slots with one pair.
    for (std::uint64_t key = 1;; ++key) {
      // The same pair as in displacements_, which the store looks up with; if they differed, the
      // files would sit in other slots than the lookups ask for.
      const Displacement d{0, 0};
      // owner[s] is the index of the file that takes slot s, or -1 while the slot is free.
      std::vector<int> owner(files.size(), -1);
      bool clash = false;
      for (std::size_t i = 0; i < files.size() && !clash; ++i) {
        const auto s =
            tarvo::config::slot_of(tarvo::config::hash_path(key, files[i].path), std::span(&d, 1), files.size());
        clash = owner[s] >= 0;
        owner[s] = static_cast<int>(i);
      }
      // Five files fall into five slots without a clash in 120 of 3125 ways, so with evenly spread
      // hashes about one key in 26 will do.
      if (clash) continue;
      key_ = key;
      // Walks the slots in order, so paths_[s] and stored_[s] belong to slot s. If slot 0 went to
      // file 2, paths_[0] would be "/about.html". No owner is -1 here, as five files without a
      // clash fill all five slots.
      for (int i : owner) {
        paths_.push_back(files[i].path);
        stored_.push_back(brotli(files[i].content));
      }
      break;
    }
    // Done only once both lists have stopped growing, so entries that refer into them are not left
    // behind by a reallocation.
    for (std::size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], stored_[i]});
  }

  AssetStore store(bool with_index = true) {
    // Renames the entry but leaves it in its slot: a lookup of /index.html still lands there and
    // fails on the comparison. The change is made in entries_, so later stores in the same test
    // lack the page too.
    if (!with_index) {
      for (auto& e : entries_)
        if (e.path == "/index.html") e.path = "/index.htm";
    }
    return AssetStore(AssetTable{key_, displacements_, entries_}, globals_,
                      PageHashTable{key_, displacements_, page_entries_});
  }

  std::uint64_t key_ = 0;
  std::array<Displacement, 1> displacements_{{{0, 0}}};
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> stored_;
  std::vector<AssetEntry> entries_;
  std::array<PolicyHash, 2> globals_{
      {{PolicyHash::Kind::script, "'sha256-a'"}, {PolicyHash::Kind::script, "'sha256-b'"}}};
  std::array<PolicyHash, 1> about_hashes_{{{PolicyHash::Kind::style, "'sha256-c'"}}};
  std::vector<PageHashes> page_entries_;
};

TEST_F(FixtureStore, GetFindsExactPathsOnly) {
  const AssetStore s = store();
  EXPECT_EQ(s.get("/index.html"), bytes("<!doctype html><p>page</p>"));
  EXPECT_EQ(s.get("/assets/app.js"), bytes("console.log('app')"));
  // Any string hashes to some slot, so a miss depends on the full path comparison. "/" and "" miss
  // as well: falling back to the page is serve_asset's work, not get's.
  for (std::string_view miss : {"index.html", "/", "", "/Index.html", "/index.html/", "/index.htm", "/assets/app.j",
                                "/assets/app.jsx", "/nothing"})
    EXPECT_FALSE(s.get(miss).has_value()) << miss;
}

TEST_F(FixtureStore, AStreamThatDoesNotDecodeIsAsIfMissing) {
  const auto index = std::find(paths_.begin(), paths_.end(), "/index.html") - paths_.begin();
  const std::vector<std::uint8_t> original = stored_[index];
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {},                                                          // empty
      {original.begin(), original.begin() + original.size() / 2},  // cut short
      [&] {
        auto v = original;
        // The stream itself is whole; the decoder must also insist that no input is left over.
        v.push_back(0x42);
        return v;
      }(),                       // bytes after the end
      {0xFF, 0xFF, 0xFF, 0xFF},  // not Brotli
  };
  for (const auto& bad : damaged) {
    entries_[index].stored = bad;
    EXPECT_FALSE(store().get("/index.html").has_value()) << bad.size();
  }
}

TEST_F(FixtureStore, IterateGivesTheStoredBytesInTableOrder) {
  const AssetStore s = store();
  const auto entries = s.iterate();
  ASSERT_EQ(entries.size(), paths_.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path, paths_[i]);
    // These are the compressed bytes, not what get returns. Passing both ends makes a difference
    // in length count as unequal.
    EXPECT_TRUE(std::equal(entries[i].stored.begin(), entries[i].stored.end(), stored_[i].begin(), stored_[i].end()));
  }
}

TEST_F(FixtureStore, PolicyHashesAreTheGlobalOnesThenThePagesOwn) {
  EXPECT_EQ(store().policy_hashes("/about.html").size(), 2u);  // empty page table
  page_entries_ = {PageHashes{"/about.html", about_hashes_}};
  // One entry in a one-pair table: every key lands in slot 0, so only the path comparison decides.
  const AssetStore s(AssetTable{key_, displacements_, entries_}, globals_,
                     PageHashTable{key_, displacements_, page_entries_});
  const auto about = s.policy_hashes("/about.html");
  ASSERT_EQ(about.size(), 3u);
  EXPECT_EQ(about[0].text, "'sha256-a'");
  EXPECT_EQ(about[1].text, "'sha256-b'");
  EXPECT_EQ(about[2].text, "'sha256-c'");
  EXPECT_EQ(s.policy_hashes("/index.html").size(), 2u);
}

TEST_F(FixtureStore, ServingRule) {
  const AssetStore s = store();
  struct Case {
    std::string request;
    std::string key;
    std::string type;
  };
  // Percent escapes are decoded (%61 is a), slashes at the ends do not matter, and a name may
  // stand for its .html file or its folder's index.html. What still matches nothing gets
  // /index.html, as do the stray percent sign in /100% and the wrong case in /Assets/App.js.
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/app.js/", "/assets/app.js", "text/javascript"},
      {"assets/app.js", "/assets/app.js", "text/javascript"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/my%20file.txt", "/my file.txt", "application/octet-stream"},
      {"/%61ssets/app.js", "/assets/app.js", "text/javascript"},
      {"/servers/12/channels/7", "/index.html", "text/html"},
      {"/100%", "/index.html", "text/html"},
      {"/Assets/App.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(s, c.request);
    ASSERT_TRUE(served.has_value()) << c.request << ": " << served.error();
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->body, s.get(c.key)) << c.request;
  }
}

TEST_F(FixtureStore, WithoutAPageTheRequestFailsWithItsPath) {
  const AssetStore s = store(false);
  // The message names the path after decoding and with the outer slashes removed: /a%20b/ becomes
  // a b. The bare / is reported as index.html.
  for (const auto& [request, text] : std::vector<std::pair<std::string, std::string>>{
           {"/nothing/here", "asset not found: nothing/here"},
           {"/", "asset not found: index.html"},
           {"/a%20b/", "asset not found: a b"},
       }) {
    const auto served = serve_asset(s, request);
    EXPECT_FALSE(served.has_value()) << request;
    if (!served) {
      EXPECT_EQ(served.error(), text);
    }
  }
  EXPECT_TRUE(serve_asset(s, "/about").has_value());
}

TEST(ContentType, PicturesGoByTheirBytes) {
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  const std::vector<std::uint8_t> text = bytes("<svg/>");
  struct Case {
    const char* key;
    const std::vector<std::uint8_t>* body;
    const char* type;
  };
  // The first row has a .png key over JPEG bytes, and the bytes win. Where they are not a known
  // picture, the ending of the key decides.
  const std::vector<Case> cases = {
      {"/avatars/user-default.png", &jpeg, "image/jpeg"},
      {"/avatars/default.png", &png, "image/png"},
      {"/favicon.ico", &png, "image/png"},  // an .ico starting as PNG is a PNG
      {"/favicon.ico", &text, "image/x-icon"},
      {"/logo.svg", &text, "image/svg+xml"},
      {"/assets/index.css", &text, "text/css"},
      {"/assets/index.js", &text, "text/javascript"},
      {"/index.html", &text, "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(tarvo::config::content_type_for(c.key, *c.body), c.type) << c.key;
}

std::string sha256_policy_hash(const std::vector<std::uint8_t>& content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, content.data(), content.size());
  // 32 bytes give 44 base64 characters, and the macro counts the closing zero too. With 'sha256-
  // in front and the last quote that makes 8 + 44 + 1 = 53 characters, the length the store's
  // hashes are checked for below.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

TEST(EmbeddedStore, ServesTheBuiltWebUi) {
  const AssetStore s = tarvo::config::embedded_asset_store();
  const auto page = s.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
  EXPECT_FALSE(s.get("index.html").has_value());
  EXPECT_FALSE(s.get("/").has_value());

  // One hash per script, in the byte order of the script paths.
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const AssetEntry& e : s.iterate()) {
    const auto content = s.get(e.path);
    ASSERT_TRUE(content.has_value()) << e.path << " does not decode";
    const std::string_view path = e.path;
    // The length check keeps the subtraction from wrapping on shorter paths.
    if (path.size() > 3 && path.substr(path.size() - 3) == ".js")
      scripts.emplace_back(e.path, sha256_policy_hash(*content));
  }
  EXPECT_FALSE(scripts.empty());
  // Sorting pairs orders them by path first; the store's hashes must come in this order, as the
  // lists are compared element by element.
  std::sort(scripts.begin(), scripts.end());
  std::vector<std::string> expected_hashes;
  for (const auto& [path, hash] : scripts) expected_hashes.push_back(hash);
  std::vector<std::string> actual;
  for (const PolicyHash& h : s.policy_hashes("/index.html")) {
    EXPECT_EQ(h.kind, PolicyHash::Kind::script);
    EXPECT_EQ(h.text.size(), 53u);
    actual.emplace_back(h.text);
  }
  EXPECT_EQ(actual, expected_hashes);
}

}  // namespace

// The store is the built web UI folder, file for file, but for what only a browser loads (the
// browser-only/ folder): the window never asks for that, so the program does not carry it.
TEST(EmbeddedStore, HoldsEveryBuiltFileButTheBrowserOnlyOnes) {
  namespace fs = std::filesystem;
  // Set when the test is built; the folder must still hold the build that was embedded, or the
  // lists differ.
  const fs::path root = TARVO_DIST_DIR;
  std::vector<std::string> built;
  std::size_t browser_only = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(item.path(), root).generic_string();
    if (path.starts_with("/browser-only/"))
      ++browser_only;
    else
      built.push_back(path);
  }
  EXPECT_GT(browser_only, 0u) << "the build puts the browser's voice room into browser-only/";

  const AssetStore s = tarvo::config::embedded_asset_store();
  std::vector<std::string> stored;
  for (const AssetEntry& e : s.iterate()) stored.emplace_back(e.path);
  // Directory order is unspecified and the store is in table order, so both are sorted before
  // comparing.
  std::sort(built.begin(), built.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, built);
}
