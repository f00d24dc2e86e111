#include "platform/facilities/fs_facility.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/facilities/base_directories.h"
#include "platform/facilities/path_scope.h"
#include "platform/facilities/posix_path.h"
#include "platform/utf8.h"

namespace tarvo::platform {

namespace fs = std::filesystem;

namespace {

// The commands the grant admits; "scope-app-index" and "scope-app-recursive" name none.
constexpr std::array<std::string_view, 7> kCommands{"exists",         "mkdir",
                                                    "read_dir",       "read_file",
                                                    "read_text_file", "read_text_file_lines",
                                                    "read_text_file_lines_next"};

struct Target {
  std::string path;
  std::string error;
};

// The absolute path a call names: `path` as given, or relative to `options.baseDir`.
Target target_of(const CommandCall& call, std::string_view command, const AppHandle& app) {
  Target out;
  auto path = get_arg<std::string>(call, command, "path");
  if (!path) {
    out.error = path.error;
    return out;
  }
  auto options = get_optional_arg<Json>(call, command, "options");
  if (!options) {
    out.error = options.error;
    return out;
  }
  std::optional<long long> base_code;
  if (options.value->has_value() && (*options.value)->is_object()) {
    auto it = (*options.value)->find("baseDir");
    if (it != (*options.value)->end() && !it->is_null()) {
      if (!it->is_number_integer()) {
        out.error = invalid_args_text("options", command, "baseDir must be a base-directory code");
        return out;
      }
      base_code = it->get<long long>();
    }
  }
  if (!base_code) {
    if (!posix_path::is_absolute(*path.value)) {
      out.error = "forbidden path: " + *path.value + " (not absolute and no base directory given)";
    } else {
      out.path = posix_path::normalize(*path.value);
    }
    return out;
  }
  auto which = base_directory_from_code(*base_code);
  if (!which) {
    out.error = "unknown base directory: " + std::to_string(*base_code);
    return out;
  }
  auto base = locate_base_directory(*which, app);
  if (!base.path) {
    out.error = base.error;
    return out;
  }
  out.path = posix_path::join({base.path->string(), *path.value});
  return out;
}

PathScope scope_of(const CommandCall& call, const AppHandle& app) {
  std::vector<acl::ScopeLists> lists;
  if (const auto& authority = app.context().authority) {
    if (auto own = authority->facility_scope("fs")) lists.push_back(std::move(*own));
    auto per_command = authority->command_scopes(call.entries);
    lists.insert(lists.end(), per_command.begin(), per_command.end());
  }
  return PathScope(lists, [&app](std::string_view variable) -> std::optional<std::string> {
    auto which = base_directory_from_variable(variable);
    if (!which) return std::nullopt;
    auto base = locate_base_directory(*which, app);
    if (!base.path) return std::nullopt;
    return base.path->string();
  });
}

Json bytes_of(const std::string& data) {
  Json out = Json::array();
  for (unsigned char c : data) out.push_back(c);
  return out;
}

std::optional<std::string> read_all(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "failed to open file " + path;
    return std::nullopt;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "failed to read file " + path;
    return std::nullopt;
  }
  return data;
}

// Runs an allowed command; on a worker, since files may be large or slow.
void perform(std::string command, std::string path, Json options, Resolver resolver) {
  std::error_code ec;
  if (command == "exists") {
    return resolver.resolve(fs::exists(path, ec));
  }
  if (command == "mkdir") {
    bool recursive = options.is_object() && options.value("recursive", false);
    if (recursive) {
      fs::create_directories(path, ec);
    } else {
      fs::create_directory(path, ec);
    }
    if (ec) return resolver.reject("failed to create directory " + path + ": " + ec.message());
    return resolver.resolve(nullptr);
  }
  if (command == "read_dir") {
    Json entries = Json::array();
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      entries.push_back({{"name", it->path().filename().string()},
                         {"isDirectory", it->is_directory(kind)},
                         {"isFile", it->is_regular_file(kind)},
                         {"isSymlink", it->is_symlink(kind)}});
    }
    if (ec) return resolver.reject("failed to read directory " + path + ": " + ec.message());
    return resolver.resolve(std::move(entries));
  }
  std::string error;
  auto data = read_all(path, error);
  if (!data) return resolver.reject(error);
  if (command == "read_file") return resolver.resolve(bytes_of(*data));
  if (!is_valid_utf8(*data)) return resolver.reject("file " + path + " is not valid UTF-8 text");
  resolver.resolve(Json(std::move(*data)));
}

}  // namespace

bool FsFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  bool known = false;
  for (auto name : kCommands) known = known || name == command;
  if (!known) return false;

  if (command == "read_text_file_lines_next") {
    // Only a granted line reader opens a resource, and none is ever opened.
    auto rid = get_arg<long long>(call, command, "rid");
    call.resolver.reject(rid ? "resource id " + std::to_string(*rid.value) + " is not open" : rid.error);
    return true;
  }

  Target target = target_of(call, command, app);
  if (!target.error.empty()) {
    call.resolver.reject(target.error);
    return true;
  }
  if (!scope_of(call, app).allows(target.path)) {
    call.resolver.reject("forbidden path: " + target.path + " (no file-system scope allows it)");
    return true;
  }
  if (command == "read_text_file_lines") {
    call.resolver.reject("read_text_file_lines is not supported by this host");
    return true;
  }
  Json options = call.args.is_object() ? call.args.value("options", Json()) : Json();
  app.spawn([command = std::string(command), path = target.path, options, resolver = call.resolver] {
    perform(command, path, options, resolver);
  });
  return true;
}

}  // namespace tarvo::platform
