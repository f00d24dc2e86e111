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

void resolve_directory(CommandCall& call, AppHandle& app) {
  const auto code = require_arg<long long>(call, "directory");
  const auto sub = optional_arg<std::string>(call, "path");
  auto which = base_directory_from_code(code);
  if (!which) return call.resolver.reject("unknown base directory: " + std::to_string(code));
  const auto base = locate_base_directory(*which, app);
  if (!base) return call.resolver.reject(base.error());
  if (!sub || sub->empty()) return call.resolver.resolve(posix_path::normalize(base->string()));
  call.resolver.resolve(posix_path::join({base->string(), *sub}));
}

void join(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::join(require_arg<std::vector<std::string>>(call, "paths")));
}

void resolve(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::resolve(require_arg<std::vector<std::string>>(call, "paths"), current_dir()));
}

void basename(CommandCall& call, AppHandle&) {
  const auto path = require_arg<std::string>(call, "path");
  const auto ext = optional_arg<std::string>(call, "ext");
  call.resolver.resolve(posix_path::basename(path, ext.value_or("")));
}

void dirname(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::dirname(require_arg<std::string>(call, "path")));
}

void extname(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::extname(require_arg<std::string>(call, "path")));
}

void is_absolute(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::is_absolute(require_arg<std::string>(call, "path")));
}

void normalize(CommandCall& call, AppHandle&) {
  call.resolver.resolve(posix_path::normalize(require_arg<std::string>(call, "path")));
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
