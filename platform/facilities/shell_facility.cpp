#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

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

// The program's grant names no program, so nothing here starts one.
void start_program(CommandCall& call, AppHandle& app) {
  const auto program = require_arg<std::string>(call, "program");
  if (!scope_names(call, app, program))
    return call.resolver.reject("program not allowed on the configured shell scope: " + program);
  call.resolver.reject("starting programs from the page is not supported by this host: " + program);
}

void open(CommandCall& call, AppHandle&) {
  call.resolver.reject("opening paths or addresses is not allowed: no shell scope permits it");
}

// kill and stdin_write act on a child started by spawn, and none is ever started.
void no_child(CommandCall& call, AppHandle&) { call.resolver.reject("no child process with that id"); }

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
