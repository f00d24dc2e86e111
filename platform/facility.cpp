/*
 * Looks a command up in a facility's table and runs it so that a refusal or an exception becomes a
 * rejection of the call.
 */
#include "platform/facility.h"

#include <exception>
#include <utility>

namespace tarvo::platform {

void run_command(const CommandHandler& handler, CommandCall& call, AppHandle& app) {
  try {
    // Success sends nothing from here: the handler has answered already or will do so later
    // through the resolver.
    if (auto done = handler(call, app); !done) call.resolver.reject(done.error());
  } catch (const std::exception& e) {
    call.resolver.reject(e.what());
  } catch (...) {
    call.resolver.reject("command failed");
  }
}

const CommandRow* find_command(const CommandTable& table, std::string_view name) {
  for (const CommandRow& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

TableFacility::TableFacility(std::string word, CommandTable commands, std::function<void()> on_shutdown,
                             std::function<void()> on_page_gone)
    : word_(std::move(word)),
      commands_(std::move(commands)),
      on_shutdown_(std::move(on_shutdown)),
      on_page_gone_(std::move(on_page_gone)) {}

bool TableFacility::handle(std::string_view command, CommandCall& call, AppHandle& app) {
  const CommandRow* row = find_command(commands_, command);
  if (!row) return false;
  // Set before the handler runs, because handlers may read call.command when they word a refusal.
  call.command = std::string(command);
  run_command(row->handler, call, app);
  return true;
}

void TableFacility::shutdown() {
  // The hook is optional, and calling an empty std::function would throw.
  if (on_shutdown_) on_shutdown_();
}

void TableFacility::page_gone() {
  if (on_page_gone_) on_page_gone_();
}

}  // namespace tarvo::platform
