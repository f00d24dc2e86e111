/*
 * Gives the page file access within the scopes granted to it. A call's path is made absolute,
 * checked against the facility's and the command's scopes, and only then handed to a worker that
 * touches the disk and answers through a copied resolver. The string that passed the check is the
 * same one the worker opens. Refusals before that point are returned at once as failure text.
 */
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_records.h"
#include "platform/facilities/base_directories.h"
#include "platform/facilities/facilities.h"
#include "platform/facilities/path_scope.h"
#include "platform/facilities/posix_path.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"

namespace tarvo::platform {

namespace fs = std::filesystem;

namespace {

// The absolute path a call names: `path` as given, or relative to `options.baseDir`.
Expected<std::string> target_of(const CommandCall& call, const AppHandle& app) {
  const auto path = require_arg<std::string>(call, "path");
  if (!path) return failure(path.error());
  const auto options = optional_arg<Json>(call, "options");
  if (!options) return failure(options.error());
  std::optional<long long> base_code;
  // Options that are not an object are treated like missing ones, so the path must then be
  // absolute.
  if (*options && (*options)->is_object()) {
    auto it = (*options)->find("baseDir");
    // A null baseDir counts as not given, while a value such as "13" or 1.5 is refused rather than
    // converted.
    if (it != (*options)->end() && !it->is_null()) {
      if (!it->is_number_integer()) return invalid_arg(call, "options", "baseDir must be a base-directory code");
      base_code = it->get<long long>();
    }
  }
  if (!base_code) {
    if (!posix_path::is_absolute(*path))
      return failure("forbidden path: " + *path + " (not absolute and no base directory given)");
    return posix_path::normalize(*path);
  }
  auto which = base_directory_from_code(*base_code);
  if (!which) return failure("unknown base directory: " + std::to_string(*base_code));
  const auto base = locate_base_directory(*which, app);
  if (!base) return failure(base.error());
  // A base directory grants nothing by itself: the joined path still has to pass the scope check
  // in allowed_target.
  return posix_path::join({base->string(), *path});
}

// Gathers the patterns that apply to this call: those of the whole "fs" facility and those of the
// entries that admitted the command. Without an authority the list stays empty.
PathScope scope_of(const CommandCall& call, const AppHandle& app) {
  static const std::function<PathPatterns(const acl::ScopeLists&)> read = read_path_patterns;
  std::vector<std::shared_ptr<const PathPatterns>> readings;
  if (const auto& authority = app.records().authority) {
    if (auto own = authority->facility_scope_as<PathPatterns>("fs", read)) readings.push_back(std::move(own));
    auto per_command = authority->command_scopes_as<PathPatterns>(call.entries, read);
    readings.insert(readings.end(), per_command.begin(), per_command.end());
  }
  // Called to resolve variables in the patterns, such as "$APPDATA". It holds `app` by reference,
  // so the scope must not outlive the handle. An unknown variable, or a folder that cannot be
  // located, such as "$RUNTIME" without XDG_RUNTIME_DIR, gives no value.
  return PathScope(readings, [&app](std::string_view variable) -> std::optional<std::string> {
    auto which = base_directory_from_variable(variable);
    if (!which) return std::nullopt;
    auto base = locate_base_directory(*which, app);
    if (!base) return std::nullopt;
    return base->string();
  });
}

// The call's target once a scope allows it.
Expected<std::string> allowed_target(const CommandCall& call, const AppHandle& app) {
  auto path = target_of(call, app);
  // The scope is built only for a usable path, so a bad argument keeps its own failure text.
  if (path && !scope_of(call, app).allows(*path))
    return failure("forbidden path: " + *path + " (no file-system scope allows it)");
  return path;
}

using Work = void (*)(const std::string& path, const Json& options, const Resolver& resolver);

// Files may be large or slow, so the work runs on a worker once the path is allowed.
Expected<void> on_worker(CommandCall& call, AppHandle& app, Work work) {
  // The check comes before the spawn, so no work is queued for a forbidden path. `work` is a plain
  // function pointer: the lambdas passed in cannot capture and get all they need as parameters.
  auto path = allowed_target(call, app);
  if (!path) return failure(path.error());
  Json options = call.args.is_object() ? call.args.value("options", Json()) : Json();
  // The task owns its path, options and resolver, because the call may be gone by the time it
  // runs.
  app.spawn([work, path = std::move(*path), options = std::move(options), resolver = call.resolver] {
    work(path, options, resolver);
  });
  // Success here means the work has been handed over; the page's answer comes later from the
  // worker.
  return {};
}

Json bytes_of(const std::string& data) {
  Json out = Json::array();
  // The unsigned type matters: byte 0xFF must become 255, where a signed char would give -1.
  for (unsigned char c : data) out.push_back(c);
  return out;
}

Expected<void> exists(CommandCall& call, AppHandle& app) {
  return on_worker(call, app, [](const std::string& path, const Json&, const Resolver& resolver) {
    std::error_code ec;
    // The error code is passed only to avoid an exception; a path that cannot be examined is
    // answered as false.
    resolver.resolve(fs::exists(path, ec));
  });
}

Expected<void> mkdir(CommandCall& call, AppHandle& app) {
  return on_worker(call, app, [](const std::string& path, const Json& options, const Resolver& resolver) {
    std::error_code ec;
    if (options.is_object() && options.value("recursive", false)) {
      // Creates missing parents too, while the other branch needs the parent to exist. Only `ec`
      // is looked at, so a folder that is already there counts as success in both.
      fs::create_directories(path, ec);
    } else {
      fs::create_directory(path, ec);
    }
    if (ec) return resolver.reject("failed to create directory " + path + ": " + ec.message());
    resolver.resolve(nullptr);
  });
}

Expected<void> read_dir(CommandCall& call, AppHandle& app) {
  return on_worker(call, app, [](const std::string& path, const Json&, const Resolver& resolver) {
    std::error_code ec;
    Json entries = Json::array();
    // A failed open or step sets `ec` and ends the loop. The test after the loop then tells an
    // error from a normal end, and entries gathered so far are not sent.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate code, so that an entry whose type cannot be read does not stop the listing. The
      // first two tests follow links: a link to a folder has both isDirectory and isSymlink true.
      std::error_code kind;
      entries.push_back({{"name", it->path().filename().string()},
                         {"isDirectory", it->is_directory(kind)},
                         {"isFile", it->is_regular_file(kind)},
                         {"isSymlink", it->is_symlink(kind)}});
    }
    if (ec) return resolver.reject("failed to read directory " + path + ": " + ec.message());
    resolver.resolve(std::move(entries));
  });
}

Expected<void> read_file(CommandCall& call, AppHandle& app) {
  return on_worker(call, app, [](const std::string& path, const Json&, const Resolver& resolver) {
    const auto data = read_whole_file(path);
    if (!data) return resolver.reject("failed to read file " + path + ": " + data.error());
    // The content goes out as an array of numbers from 0 to 255, so any bytes can be read this
    // way, unlike with read_text_file.
    resolver.resolve(bytes_of(*data));
  });
}

Expected<void> read_text_file(CommandCall& call, AppHandle& app) {
  return on_worker(call, app, [](const std::string& path, const Json&, const Resolver& resolver) {
    auto data = read_whole_file(path);
    if (!data) return resolver.reject("failed to read file " + path + ": " + data.error());
    // JSON strings have to be UTF-8, so other content is refused here instead of failing or
    // changing when the answer is written out.
    if (!is_valid_utf8(*data)) return resolver.reject("file " + path + " is not valid UTF-8 text");
    resolver.resolve(Json(std::move(*data)));
  });
}

Expected<void> read_text_file_lines(CommandCall& call, AppHandle& app) {
  // The scope check still comes first, so a forbidden path is reported as forbidden and not as
  // unsupported.
  if (auto path = allowed_target(call, app); !path) return failure(path.error());
  return failure("read_text_file_lines is not supported by this host");
}

// Only a granted line reader opens a resource, and none is ever opened.
Expected<void> read_text_file_lines_next(CommandCall& call, AppHandle&) {
  // A missing or mistyped id gets its own failure text; any valid number is reported as not open.
  const auto rid = require_arg<long long>(call, "rid");
  if (!rid) return failure(rid.error());
  return failure("resource id " + std::to_string(*rid) + " is not open");
}

}  // namespace

// The commands the grant admits; "scope-app-index" and "scope-app-recursive" name none.
std::unique_ptr<TableFacility> make_fs_facility() {
  return std::make_unique<TableFacility>("fs", CommandTable{
                                                   {"exists", exists},
                                                   {"mkdir", mkdir},
                                                   {"read_dir", read_dir},
                                                   {"read_file", read_file},
                                                   {"read_text_file", read_text_file},
                                                   {"read_text_file_lines", read_text_file_lines},
                                                   {"read_text_file_lines_next", read_text_file_lines_next},
                                               });
}

}  // namespace tarvo::platform
