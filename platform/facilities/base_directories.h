#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace tarvo::platform {

class AppHandle;

// The page's base-directory codes. The numbers are what the page sends, so they never change.
enum class BaseDirectory : int {
  audio = 1,
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  picture = 8,
  public_share = 9,
  video = 10,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  desktop = 18,
  executable = 19,
  font = 20,
  home = 21,
  runtime = 22,
  template_dir = 23,
};

[[nodiscard]] std::optional<BaseDirectory> base_directory_from_code(long long code);
// "$APPDATA" and its kin, as scope patterns name the base directories.
[[nodiscard]] std::optional<BaseDirectory> base_directory_from_variable(std::string_view variable);

// Where a base directory is on this desktop: the XDG variables, then the user-dirs file for the
// user folders, then the XDG defaults under the home folder. The application's own folders are
// the data folder the host chose and the XDG folders joined with the identifier.
[[nodiscard]] Expected<std::filesystem::path> locate_base_directory(BaseDirectory which, const AppHandle& app);

// The folder of the running program (the working folder when it cannot be read).
[[nodiscard]] std::filesystem::path executable_dir();

}  // namespace tarvo::platform
