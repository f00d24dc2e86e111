#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/command_call.h"
#include "platform/expected.h"

namespace tarvo::platform {

// A set of host commands the page reaches as "plugin:<word>|<command>".
class Facility {
 public:
  virtual ~Facility() = default;
  [[nodiscard]] virtual std::string_view word() const = 0;
  // Runs an admitted call. Returns false, having answered nothing, when the facility has no
  // command of that name; the router then answers "Command <command> not found".
  virtual bool handle(std::string_view command, CommandCall& call, AppHandle& app) = 0;
  // Exit clean-up before the process ends or restarts (connections closed, files flushed).
  virtual void shutdown() {}
  // The page's document is gone (a new one loaded, or its web process ended): what the facility
  // keeps running for that document stops. Main thread.
  virtual void page_gone() {}
};

// One command: answers through call.resolver, now or later, or returns the failure text the
// call is refused with (a rejected argument included) and leaves the answer to its runner.
using CommandHandler = std::function<Expected<void>(CommandCall& call, AppHandle& app)>;

struct CommandRow {
  std::string_view name;
  CommandHandler handler;
};
using CommandTable = std::vector<CommandRow>;

// Runs `handler`, answering the call with the refusal it returns. What a library throws from
// inside it ends here too, its text the call's answer, so no exception leaves a command.
void run_command(const CommandHandler& handler, CommandCall& call, AppHandle& app);

// The row named `name`, or none.
[[nodiscard]] const CommandRow* find_command(const CommandTable& table, std::string_view name);

// A facility made of its word and its command table; every facility of the host is one.
class TableFacility final : public Facility {
 public:
  TableFacility(std::string word, CommandTable commands, std::function<void()> on_shutdown = {},
                std::function<void()> on_page_gone = {});

  [[nodiscard]] std::string_view word() const override { return word_; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
  void shutdown() override;
  void page_gone() override;
  [[nodiscard]] const CommandTable& commands() const { return commands_; }

 private:
  std::string word_;
  CommandTable commands_;
  std::function<void()> on_shutdown_;
  std::function<void()> on_page_gone_;
};

// A handler over a facility's own state: `{"load", with_state(registry, load)}`.
template <class State>
CommandHandler with_state(std::shared_ptr<State> state, Expected<void> (*handler)(State&, CommandCall&, AppHandle&)) {
  return [state = std::move(state), handler](CommandCall& call, AppHandle& app) { return handler(*state, call, app); };
}

}  // namespace tarvo::platform
