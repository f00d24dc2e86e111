#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/facilities/base_directories.h"
#include "platform/facilities/facilities.h"
#include "platform/facilities/posix_path.h"

namespace tarvo::platform {

namespace {

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

Expected<void> resolve_directory(CommandCall& call, AppHandle& app) {
  const auto code = require_arg<long long>(call, "directory");
  if (!code) return failure(code.error());
  const auto sub = optional_arg<std::string>(call, "path");
  if (!sub) return failure(sub.error());
  auto which = base_directory_from_code(*code);
  if (!which) return failure("unknown base directory: " + std::to_string(*code));
  const auto base = locate_base_directory(*which, app);
  if (!base) return failure(base.error());
  if (!*sub || (*sub)->empty())
    call.resolver.resolve(posix_path::normalize(base->string()));
  else
    call.resolver.resolve(posix_path::join({base->string(), **sub}));
  return {};
}

// The paths the call names, each as `reply` turns it into the answer.
Expected<void> answer_paths(CommandCall& call, Json (*reply)(const std::vector<std::string>& paths)) {
  const auto paths = require_arg<std::vector<std::string>>(call, "paths");
  if (!paths) return failure(paths.error());
  call.resolver.resolve(reply(*paths));
  return {};
}

// The one path the call names, as `reply` turns it into the answer.
Expected<void> answer_path(CommandCall& call, Json (*reply)(const std::string& path)) {
  const auto path = require_arg<std::string>(call, "path");
  if (!path) return failure(path.error());
  call.resolver.resolve(reply(*path));
  return {};
}

Expected<void> join(CommandCall& call, AppHandle&) {
  return answer_paths(call, [](const std::vector<std::string>& paths) { return Json(posix_path::join(paths)); });
}

Expected<void> resolve(CommandCall& call, AppHandle&) {
  return answer_paths(
      call, [](const std::vector<std::string>& paths) { return Json(posix_path::resolve(paths, current_dir())); });
}

Expected<void> basename(CommandCall& call, AppHandle&) {
  const auto path = require_arg<std::string>(call, "path");
  if (!path) return failure(path.error());
  const auto ext = optional_arg<std::string>(call, "ext");
  if (!ext) return failure(ext.error());
  call.resolver.resolve(posix_path::basename(*path, ext->value_or("")));
  return {};
}

Expected<void> dirname(CommandCall& call, AppHandle&) {
  return answer_path(call, [](const std::string& path) { return Json(posix_path::dirname(path)); });
}

Expected<void> extname(CommandCall& call, AppHandle&) {
  return answer_path(call, [](const std::string& path) { return Json(posix_path::extname(path)); });
}

Expected<void> is_absolute(CommandCall& call, AppHandle&) {
  return answer_path(call, [](const std::string& path) { return Json(posix_path::is_absolute(path)); });
}

Expected<void> normalize(CommandCall& call, AppHandle&) {
  return answer_path(call, [](const std::string& path) { return Json(posix_path::normalize(path)); });
}

}  // namespace

std::unique_ptr<TableFacility> make_path_facility() {
  return std::make_unique<TableFacility>("path", CommandTable{
                                                     {"resolve_directory", resolve_directory},
                                                     {"join", join},
                                                     {"resolve", resolve},
                                                     {"basename", basename},
                                                     {"dirname", dirname},
                                                     {"extname", extname},
                                                     {"is_absolute", is_absolute},
                                                     {"normalize", normalize},
                                                 });
}

}  // namespace tarvo::platform
