/*
 * Finds the folders that page codes and scope variables stand for. Codes and variable names are
 * first mapped to the same enum, and locate_base_directory then turns the enum into a path. The
 * lookups go from the environment to the user-dirs file, for user folders, and then to a default
 * below the home folder. Nothing is cached, so each call sees the current environment and file,
 * and no folder is created here.
 */
#include "platform/facilities/base_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/app_handle.h"
#include "platform/app_records.h"

namespace tarvo::platform {

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all come back empty, since an empty string starts with its
// terminator and not with "/". Callers then go on to their fallback.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // The XDG rules ignore relative values.
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// HOME wins over the password database, and "/" is the last resort, so callers get a path in every
// case.
fs::path home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// With XDG_CACHE_HOME=/var/c the result is /var/c; with it unset and HOME=/home/u it is
// /home/u/.cache.
fs::path xdg_home(const char* variable, const char* fallback_below_home) {
  if (auto value = absolute_env(variable)) return *value;
  return home_dir() / fallback_below_home;
}

fs::path config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

// A user folder ("XDG_MUSIC_DIR" and so on): the variable, then the line of user-dirs.dirs,
// whose values are "$HOME/..." or absolute.
fs::path user_dir(const char* variable, const char* fallback_below_home) {
  if (auto value = absolute_env(variable)) return *value;
  // If the file is missing, the stream is in a failed state, the loop does not run and the default
  // below applies.
  std::ifstream file(config_home() / "user-dirs.dirs");
  const std::string prefix = std::string(variable) + "=\"";
  for (std::string line; std::getline(file, line);) {
    // The prefix must stand at the very start of the line, so commented-out and indented lines are
    // skipped. It includes the equals sign and opening quote, which keeps a longer variable name
    // from matching.
    if (line.rfind(prefix, 0) != 0) continue;
    std::size_t end = line.rfind('"');
    // Without a closing quote, rfind finds the opening one. For XDG_MUSIC_DIR the prefix is 15
    // characters long and that quote is at 14, so the line is refused before the length below can
    // wrap around.
    if (end == std::string::npos || end < prefix.size()) break;
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // "$HOME/Music" loses its first 5 characters and becomes /home/u/Music. The strings are joined
    // directly because the path operator would drop the home folder when the right side starts
    // with "/".
    if (value.rfind("$HOME", 0) == 0) return home_dir().string() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
    // The first line for the variable decides; a relative or empty value there leads to the
    // default, not to a later line.
    break;
  }
  return home_dir() / fallback_below_home;
}

}  // namespace

fs::path executable_dir() {
  std::error_code ec;
  // On Linux this link points to the program's own file, so the result does not depend on the
  // working folder or on how the program was started.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

std::optional<BaseDirectory> base_directory_from_code(long long code) {
  // The bounds are the first and last enum values, with no gaps between, so a new code must widen
  // them. Testing before the cast keeps a large number from being narrowed into a valid code.
  if (code < 1 || code > 23) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

std::optional<BaseDirectory> base_directory_from_variable(std::string_view variable) {
  // There are 24 names for 23 folders because two share the log folder. The size must equal the
  // number of entries, since a spare slot would hold an empty name that matches an empty variable.
  static constexpr std::array<std::pair<std::string_view, BaseDirectory>, 24> kVariables{{
      {"$AUDIO", BaseDirectory::audio},
      {"$CACHE", BaseDirectory::cache},
      {"$CONFIG", BaseDirectory::config},
      {"$DATA", BaseDirectory::data},
      {"$LOCALDATA", BaseDirectory::local_data},
      {"$DOCUMENT", BaseDirectory::document},
      {"$DOWNLOAD", BaseDirectory::download},
      {"$PICTURE", BaseDirectory::picture},
      {"$PUBLIC", BaseDirectory::public_share},
      {"$VIDEO", BaseDirectory::video},
      {"$RESOURCE", BaseDirectory::resource},
      {"$TEMP", BaseDirectory::temp},
      {"$APPCONFIG", BaseDirectory::app_config},
      {"$APPDATA", BaseDirectory::app_data},
      {"$APPLOCALDATA", BaseDirectory::app_local_data},
      {"$APPCACHE", BaseDirectory::app_cache},
      {"$APPLOG", BaseDirectory::app_log},
      // Logs have no folder of their own apart from the application's.
      {"$LOG", BaseDirectory::app_log},
      {"$DESKTOP", BaseDirectory::desktop},
      {"$EXE", BaseDirectory::executable},
      {"$FONT", BaseDirectory::font},
      {"$HOME", BaseDirectory::home},
      {"$RUNTIME", BaseDirectory::runtime},
      {"$TEMPLATE", BaseDirectory::template_dir},
  }};
  // The whole name is compared, with its "$" and in upper case; "$AUDIO/x" does not match, so
  // callers must split off the rest first.
  for (const auto& [name, which] : kVariables)
    if (name == variable) return which;
  return std::nullopt;
}

Expected<std::filesystem::path> locate_base_directory(BaseDirectory which, const AppHandle& app) {
  const std::string& identifier = app.records().identity.identifier;
  switch (which) {
    case BaseDirectory::audio:
      return user_dir("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::cache:
      return xdg_home("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::config:
      return config_home();
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return xdg_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::document:
      return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::download:
      return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::picture:
      return user_dir("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::public_share:
      return user_dir("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::video:
      return user_dir("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::resource:
      return executable_dir();
    case BaseDirectory::temp:
      return absolute_env("TMPDIR").value_or("/tmp");
    case BaseDirectory::app_config:
      return config_home() / identifier;
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      // This is the folder the host chose, so it need not lie below XDG_DATA_HOME or contain the
      // identifier.
      return app.data_dir();
    case BaseDirectory::app_cache:
      return xdg_home("XDG_CACHE_HOME", ".cache") / identifier;
    case BaseDirectory::app_log:
      return app.data_dir() / "logs";
    case BaseDirectory::desktop:
      return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::executable:
      return xdg_home("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::font:
      return xdg_home("XDG_DATA_HOME", ".local/share") / "fonts";
    case BaseDirectory::home:
      return home_dir();
    case BaseDirectory::runtime:
      // There is no default for this folder, so a missing or relative variable is an error instead
      // of a made-up path.
      if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return fs::path(*runtime);
      return failure("the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
    case BaseDirectory::template_dir:
      return user_dir("XDG_TEMPLATES_DIR", "Templates");
  }
  // Reached only by an enum value outside the listed cases, which base_directory_from_code does
  // not produce.
  return failure("unknown base directory: " + std::to_string(static_cast<int>(which)));
}

}  // namespace tarvo::platform
