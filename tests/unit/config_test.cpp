/*
 * Pins down the values built into the program: the context made by build_context, the updater's
 * public key, version parsing and the default icon's pixels. The context tests and the icon test
 * share one context that is built on first use, while the version test needs none. Changing a
 * built-in value means changing the expectation here too.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/default_icon.h"
#include "config/package_identity.h"
#include "config/version.h"

namespace {

using tarvo::config::build_context;
using tarvo::config::parse_semantic_version;
using tarvo::config::SemanticVersion;

// The function-local static is built once, by whichever test asks first, so the tests work in any
// order or alone; being const, it cannot carry changes between them.
const tarvo::config::AppContext& context() {
  static const tarvo::config::AppContext ctx = build_context(tarvo::config::embedded_asset_store());
  return ctx;
}

TEST(BuildContext, IdentityAndTheOneWindow) {
  const auto& ctx = context();
  EXPECT_EQ(ctx.config.product_name, "Tarvo");
  EXPECT_EQ(ctx.config.version, tarvo::config::kVersion);
  EXPECT_EQ(ctx.config.identifier, "com.tarvosoft.app");
  EXPECT_EQ(ctx.package.version, parse_semantic_version(tarvo::config::kVersion));
  // Parsing and printing again must give the configured text back, so nothing of the version is
  // lost on the way.
  EXPECT_EQ(ctx.package.version.text(), ctx.config.version);

  const auto& w = ctx.config.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_FALSE(w.decorations);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.shadow && w.drag_drop_enabled);

  EXPECT_FALSE(ctx.config.security.csp.has_value());
  EXPECT_EQ(ctx.pattern, "brownfield");
  EXPECT_EQ(ctx.config.build.dev_url.port, 1420);
  ASSERT_NE(ctx.authority, nullptr);
  EXPECT_TRUE(ctx.assets.get("/index.html").has_value());
}

TEST(BuildContext, UpdaterSectionHasNoEndpointAPublicKeyAndPassiveInstalls) {
  const auto& plugins = context().config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  const tarvo::Json& updater = plugins.at("updater");
  EXPECT_EQ(updater.at("endpoints"), tarvo::Json::array());
  EXPECT_EQ(updater.at("windows"), (tarvo::Json{{"installMode", "passive"}}));

  // The key is Base64 of a minisign public-key file: a comment naming the key id, then
  // Base64 of "Ed", that id (little-endian) and the 32-byte Ed25519 key.
  const std::string pubkey = updater.at("pubkey").get<std::string>();
  // 39 characters of prefix, 16 hex digits, a newline, 56 Base64 characters and a newline make 113
  // bytes, which Base64 with padding turns into 38 groups of 4, or 152.
  EXPECT_EQ(pubkey.size(), 152u);
  // Decoded data is shorter than its Base64, so a buffer of the encoded size is enough; it is cut
  // to the real length afterwards.
  std::string file(pubkey.size(), '\0');
  std::size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), pubkey.c_str(), pubkey.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(len);
  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_EQ(file.rfind(prefix, 0), 0u) << file;
  const auto first_end = file.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  ASSERT_EQ(file.back(), '\n');
  const std::string key_id_hex = file.substr(prefix.size(), first_end - prefix.size());
  // The 2 leaves out both newlines: with the first at 55 in 113 bytes, 56 characters remain.
  const std::string key_line = file.substr(first_end + 1, file.size() - first_end - 2);

  // 2 + 8 + 32 bytes; a longer key would not fit and the decoding would fail.
  unsigned char key[42];
  std::size_t key_len = 0;
  ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.c_str(), key_line.size(), nullptr, &key_len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  ASSERT_EQ(key_len, 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
  char id_hex[17];
  // The id is stored lowest byte first but written highest first, so i = 0 prints key[9] and i = 7
  // prints key[2]. Each call writes two digits and a NUL that the next overwrites, ending at the
  // 17th char.
  for (int i = 0; i < 8; ++i) std::snprintf(id_hex + 2 * i, 3, "%02X", key[2 + 7 - i]);
  EXPECT_EQ(key_id_hex, id_hex);
}

TEST(SemanticVersionParse, AcceptsVersionsAndRefusesTheRest) {
  struct Good {
    const char* text;
    SemanticVersion version;
  };
  for (const auto& c : std::vector<Good>{
           {"0.2.8", {0, 2, 8, "", ""}},
           {"10.20.30", {10, 20, 30, "", ""}},
           {"1.0.0-beta.2", {1, 0, 0, "beta.2", ""}},
           {"1.0.0+build.7", {1, 0, 0, "", "build.7"}},
           {"1.0.0-rc-1+x", {1, 0, 0, "rc-1", "x"}},
       }) {
    // In 1.0.0-rc-1+x only the first hyphen separates; the second belongs to the pre-release.
    EXPECT_EQ(parse_semantic_version(c.text), c.version) << c.text;
    EXPECT_EQ(parse_semantic_version(c.text).text(), c.text);
  }
  // Among these are a leading zero, empty pre-release and build parts, and a number too large for
  // 64 bits.
  for (const char* bad : {"", "0.2", "0.2.8.1", "v0.2.8", "01.2.8", "0.2.x", "0.2.8-", "0.2.8+", "0..8", "0.2.8-a..b",
                          "99999999999999999999.0.0"})
    EXPECT_THROW((void)parse_semantic_version(bad), std::invalid_argument) << bad;
}

TEST(DefaultIcon, IsTheNavySquareWithRoundedCornersAndThreeLightPanes) {
  const auto& ctx = context();
  ASSERT_EQ(ctx.default_icon.width, 32);
  ASSERT_EQ(ctx.default_icon.height, 32);
  const std::uint8_t* px = ctx.default_icon.rgba;
  ASSERT_EQ(px, tarvo::config::kDefaultIconRgba.data()) << "the context refers to the constant pixels";

  int transparent = 0, partial = 0, opaque = 0, navy = 0;
  int brightest = -1;
  std::array<std::uint8_t, 3> brightest_rgb{};
  for (int i = 0; i < 32 * 32; ++i) {
    const std::uint8_t* p = px + 4 * i;
    if (p[3] == 0)
      ++transparent;
    else if (p[3] == 255)
      ++opaque;
    else
      ++partial;
    if (p[3] == 255 && p[0] == 15 && p[1] == 23 && p[2] == 42) ++navy;
    // Fully transparent pixels count as -1, so their unseen colour can never win. The strict
    // comparison keeps the first of equally bright pixels.
    const int sum = p[3] ? p[0] + p[1] + p[2] : -1;
    if (sum > brightest) {
      brightest = sum;
      brightest_rgb = {p[0], p[1], p[2]};
    }
  }
  // The three counts add up to 32 * 32 = 1024.
  EXPECT_EQ(transparent, 24);
  EXPECT_EQ(partial, 40);
  EXPECT_EQ(opaque, 960);
  EXPECT_GT(navy, 500);
  EXPECT_EQ(brightest_rgb, (std::array<std::uint8_t, 3>{121, 204, 246}));
  // The corners are cut, the centre holds a pane, the edge midpoints are the square itself.
  for (int corner : {0, 31, 31 * 32, 32 * 32 - 1}) EXPECT_EQ(px[4 * corner + 3], 0) << corner;
  // Row 16, column 16. Blue above 150 tells a pane from the navy square, whose blue is 42.
  const std::uint8_t* centre = px + 4 * (16 * 32 + 16);
  EXPECT_GT(centre[2], 150);
  const std::uint8_t* edge = px + 4 * (16 * 32 + 0);
  EXPECT_EQ(edge[3], 255);
  EXPECT_EQ(edge[2], 42);
}

}  // namespace
