#include "platform/facilities/path_facility.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/facilities/base_directories.h"
#include "platform/facilities/posix_path.h"

namespace tarvo::platform {

namespace {

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

void resolve_directory(CommandCall& call, AppHandle& app) {
  auto code = get_arg<long long>(call, "resolve_directory", "directory");
  if (!code) return call.resolver.reject(code.error);
  auto sub = get_optional_arg<std::string>(call, "resolve_directory", "path");
  if (!sub) return call.resolver.reject(sub.error);

  auto which = base_directory_from_code(*code.value);
  if (!which) return call.resolver.reject("unknown base directory: " + std::to_string(*code.value));
  BaseDirectoryPath base = locate_base_directory(*which, app);
  if (!base.path) return call.resolver.reject(base.error);
  if (!sub.value->has_value() || (*sub.value)->empty())
    return call.resolver.resolve(posix_path::normalize(base.path->string()));
  call.resolver.resolve(posix_path::join({base.path->string(), **sub.value}));
}

}  // namespace

bool PathFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  if (command == "resolve_directory") {
    resolve_directory(call, app);
  } else if (command == "join" || command == "resolve") {
    auto parts = get_arg<std::vector<std::string>>(call, command, "paths");
    if (!parts) {
      call.resolver.reject(parts.error);
    } else {
      call.resolver.resolve(command == "join" ? posix_path::join(*parts.value)
                                              : posix_path::resolve(*parts.value, current_dir()));
    }
  } else if (command == "basename") {
    auto path = get_arg<std::string>(call, command, "path");
    auto ext = get_optional_arg<std::string>(call, command, "ext");
    if (!path) {
      call.resolver.reject(path.error);
    } else if (!ext) {
      call.resolver.reject(ext.error);
    } else {
      call.resolver.resolve(posix_path::basename(*path.value, ext.value->value_or("")));
    }
  } else if (command == "dirname" || command == "extname" || command == "is_absolute" || command == "normalize") {
    auto path = get_arg<std::string>(call, command, "path");
    if (!path) {
      call.resolver.reject(path.error);
    } else if (command == "dirname") {
      call.resolver.resolve(posix_path::dirname(*path.value));
    } else if (command == "extname") {
      call.resolver.resolve(posix_path::extname(*path.value));
    } else if (command == "is_absolute") {
      call.resolver.resolve(posix_path::is_absolute(*path.value));
    } else {
      call.resolver.resolve(posix_path::normalize(*path.value));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace tarvo::platform
