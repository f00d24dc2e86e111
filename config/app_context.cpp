#include "config/app_context.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "config/default_icon.h"
#include "config/updater_key.h"
#include "config/permissions/program_grant.h"

namespace tarvo::config {

namespace {

#if defined(TARVO_FAIL_CONFIG_BUILD) && TARVO_FAIL_CONFIG_BUILD
// The test variant whose configuration build fails, to check how start-up handles it.
constexpr std::string_view kDevUrl = "localhost:1420";
#else
constexpr std::string_view kDevUrl = "http://localhost:1420/";
#endif

// Only the form the development address has: scheme "://" host [":" port] path.
Expected<Url> parse_url(std::string_view text) {
  Url url;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return failure("relative URL without a base");
  url.scheme = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned long value = 0;
    if (port.empty() || port.size() > 5) return failure("invalid port number");
    for (char c : port) {
      if (c < '0' || c > '9') return failure("invalid port number");
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) return failure("invalid port number");
    url.port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return failure("empty host");
  url.host = std::string(authority);
  return url;
}

// A constant that fails to parse is a defect of this build, not a run-time condition: start-up
// stops on it.
template <class T>
T unwrap(Expected<T> parsed) {
  if (!parsed) throw std::runtime_error("called `Result::unwrap()` on an `Err` value");
  return std::move(*parsed);
}

}  // namespace

AppContext build_context(AssetStore assets) {
  AppConfig config;  // identity, window, security and switches carry their values as defaults

  config.build.dev_url = unwrap(parse_url(kDevUrl));
  config.build.frontend_dist = "../dist";

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  Json updater = Json::object();
  updater["endpoints"] = Json::array();
  updater["pubkey"] = kUpdaterPublicKey;
  updater["windows"] = Json{{"installMode", "passive"}};
  config.plugins.emplace("updater", std::move(updater));

  AppContext ctx;
  ctx.config = std::move(config);
  ctx.assets = assets;
  ctx.default_icon = platform::WindowIcon{kDefaultIconRgba.data(), kDefaultIconSize, kDefaultIconSize};
  // The build checked the version's form; a version that still fails here is a defect of this build.
  ctx.package.version = unwrap(platform::parse_version(kVersion));
  ctx.pattern = ctx.config.security.pattern;
  ctx.authority = acl::build_access_authority();
  return ctx;
}

platform::AppRecords platform_records(const AppContext& context) {
  platform::AppRecords out;
  out.identity = {context.config.product_name, context.config.version, context.config.identifier};
  out.window = context.config.window;
  out.assets = [store = context.assets](std::string_view request_path) { return serve_asset(store, request_path); };
  out.default_icon = context.default_icon;
  out.app_icon = context.app_icon;
  out.facility_settings = context.config.plugins;
  out.authority = context.authority;
  return out;
}

}  // namespace tarvo::config
