#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_records.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

// The program names a shell scope's entries give, read once per scope by the authority.
struct ProgramNames {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

ProgramNames read_program_names(const acl::ScopeLists& lists) {
  const auto names = [](const std::vector<acl::ScopeEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries)
      if (entry.is_object())
        if (auto name = entry.find("name"); name != entry.end() && name->is_string())
          out.push_back(name->get<std::string>());
    return out;
  };
  return {names(lists.allow), names(lists.deny)};
}

// True when an allow entry of the call's scopes names `program` and no deny entry does.
bool scope_names(const CommandCall& call, const AppHandle& app, const std::string& program) {
  static const std::function<ProgramNames(const acl::ScopeLists&)> read = read_program_names;
  const auto& authority = app.records().authority;
  if (!authority) return false;
  auto readings = authority->command_scopes_as<ProgramNames>(call.entries, read);
  if (auto own = authority->facility_scope_as<ProgramNames>("shell", read)) readings.push_back(std::move(own));
  const auto names = [&program](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), program) != list.end();
  };
  bool allowed = false;
  for (const auto& reading : readings) {
    if (names(reading->denied)) return false;
    allowed = allowed || names(reading->allowed);
  }
  return allowed;
}

// The program's grant names no program, so nothing here starts one.
Expected<void> start_program(CommandCall& call, AppHandle& app) {
  const auto program = require_arg<std::string>(call, "program");
  if (!program) return failure(program.error());
  if (!scope_names(call, app, *program))
    return failure("program not allowed on the configured shell scope: " + *program);
  return failure("starting programs from the page is not supported by this host: " + *program);
}

Expected<void> open(CommandCall&, AppHandle&) {
  return failure("opening paths or addresses is not allowed: no shell scope permits it");
}

// kill and stdin_write act on a child started by spawn, and none is ever started.
Expected<void> no_child(CommandCall&, AppHandle&) { return failure("no child process with that id"); }

}  // namespace

// Every command of the shell facility, admitted or not: each one reaches a program.
std::unique_ptr<TableFacility> make_shell_facility() {
  return std::make_unique<TableFacility>("shell", CommandTable{
                                                      {"execute", start_program},
                                                      {"kill", no_child},
                                                      {"open", open},
                                                      {"spawn", start_program},
                                                      {"stdin_write", no_child},
                                                  });
}

}  // namespace tarvo::platform
