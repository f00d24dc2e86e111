/*
 * Words the refusals for arguments that do not fit and moves optional arguments out of a call,
 * refusing through the same invalid_arg that the header's templates use.
 */
#include "platform/command_call.h"

namespace tarvo::platform {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string json_reader_message(const Json::exception& e) {
  std::string_view text = e.what();
  // For example, "[json.exception.type_error.302] type must be string" becomes "type must be
  // string"; text without the closing "] " stays whole.
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::unexpected<std::string> invalid_arg(const CommandCall& call, std::string_view key, std::string_view reason) {
  return failure(invalid_args_text(key, call.command, reason));
}

Expected<std::optional<Json>> take_optional_arg(CommandCall& call, std::string_view key) {
  if (call.bytes)
    return invalid_arg(call, key,
                       "command " + call.command + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  // Arguments that are not an object count as a missing key here, whereas optional_arg refuses
  // them.
  if (!call.args.is_object()) return std::optional<Json>();
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<Json>();
  // The move leaves null under the key, so taking it again gives an empty optional.
  return std::optional<Json>(std::move(*it));
}

}  // namespace tarvo::platform
