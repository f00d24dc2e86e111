#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/authority.h"
#include "platform/json.h"
#include "platform/resolver.h"

namespace tarvo::platform {

// One call of the command bridge, as the page sent it and the access check admitted it.
struct CommandCall {
  std::string name;            // exactly as the page sent it
  std::string command;         // as the answer texts name it: after the bar, or the own command's name
  Json args = Json::object();  // named arguments
  std::optional<std::vector<std::uint8_t>> bytes;  // a raw-bytes payload in place of args
  std::string window_label = "main";
  std::string webview_label = "main";
  std::string page_url;  // URI of the calling frame, as the web process reported it
  Resolver resolver;
  acl::AdmittedEntries entries;  // grant entries that admitted a facility call
};

// Arguments that do not fit the command; the text is the call's answer.
class RejectedCall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The JSON reader's description of a failed conversion, without the library's own tag
// ("[json.exception.type_error.302] ") that means nothing to the page.
[[nodiscard]] std::string json_reader_message(const Json::exception& e);

// Throws RejectedCall with the bridge's "invalid args" text for `key` of the call's command.
[[noreturn]] void reject_arg(const CommandCall& call, std::string_view key, std::string_view reason);

// The named argument converted with the JSON reader; throws RejectedCall when it is missing
// or does not convert.
template <class T>
[[nodiscard]] T require_arg(const CommandCall& call, std::string_view key) {
  const std::string& command = call.command;
  if (call.bytes)
    reject_arg(call, key,
               "command " + command + " expected a value for key " + std::string(key) +
                   " but the IPC call used a bytes payload");
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end())
    reject_arg(call, key, "command " + command + " missing required key " + std::string(key));
  try {
    return it->template get<T>();
  } catch (const Json::exception& e) {
    reject_arg(call, key, json_reader_message(e));
  }
}

// Like require_arg, but a missing key or a null value gives an empty optional.
template <class T>
[[nodiscard]] std::optional<T> optional_arg(const CommandCall& call, std::string_view key) {
  if (!call.bytes && call.args.is_object()) {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return std::nullopt;
  }
  return require_arg<T>(call, key);
}

// Like optional_arg<Json>, but moves the value out of the call: arguments can be large, and
// what the page sends is used once.
[[nodiscard]] std::optional<Json> take_optional_arg(CommandCall& call, std::string_view key);

}  // namespace tarvo::platform
