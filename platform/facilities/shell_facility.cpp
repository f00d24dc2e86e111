#include "platform/facilities/shell_facility.h"

#include <array>
#include <vector>

#include "config/app_context.h"

namespace tarvo::platform {

namespace {

// Every command of the shell facility, admitted or not: each one reaches a program.
constexpr std::array<std::string_view, 5> kCommands{"execute", "kill", "open", "spawn", "stdin_write"};

// True when an allow entry of the call's scopes names `program` and no deny entry does.
bool scope_names(const CommandCall& call, const AppHandle& app, const std::string& program) {
  const auto& authority = app.context().authority;
  if (!authority) return false;
  std::vector<acl::ScopeLists> lists = authority->command_scopes(call.entries);
  if (auto own = authority->facility_scope("shell")) lists.push_back(std::move(*own));
  auto names = [&program](const acl::ScopeEntry& entry) {
    return entry.is_object() && entry.value("name", Json()) == Json(program);
  };
  bool allowed = false;
  for (const auto& list : lists) {
    for (const auto& entry : list.deny)
      if (names(entry)) return false;
    for (const auto& entry : list.allow) allowed = allowed || names(entry);
  }
  return allowed;
}

}  // namespace

bool ShellFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  bool known = false;
  for (auto name : kCommands) known = known || name == command;
  if (!known) return false;

  if (command == "execute" || command == "spawn") {
    auto program = get_arg<std::string>(call, command, "program");
    if (!program) {
      call.resolver.reject(program.error);
    } else if (!scope_names(call, app, *program.value)) {
      call.resolver.reject("program not allowed on the configured shell scope: " + *program.value);
    } else {
      // The program's grant names no program, so nothing here starts one.
      call.resolver.reject("starting programs from the page is not supported by this host: " + *program.value);
    }
    return true;
  }
  if (command == "open") {
    call.resolver.reject("opening paths or addresses is not allowed: no shell scope permits it");
  } else {
    // kill and stdin_write act on a child started by spawn, and none is ever started.
    call.resolver.reject("no child process with that id");
  }
  return true;
}

}  // namespace tarvo::platform
