#include "platform/command_call.h"

namespace tarvo::platform {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

void reject_arg(const CommandCall& call, std::string_view key, std::string_view reason) {
  throw RejectedCall(invalid_args_text(key, call.command, reason));
}

}  // namespace tarvo::platform
