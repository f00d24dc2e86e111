#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/authority.h"
#include "platform/expected.h"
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

[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The JSON reader's description of a failed conversion, without the library's own tag
// ("[json.exception.type_error.302] ") that means nothing to the page.
[[nodiscard]] std::string json_reader_message(const Json::exception& e);

// The refusal of an argument that does not fit: the bridge's "invalid args" text for `key` of
// the call's command.
[[nodiscard]] std::unexpected<std::string> invalid_arg(const CommandCall& call, std::string_view key,
                                                       std::string_view reason);

// The named argument converted with the JSON reader, or the refusal when it is missing or
// does not convert.
template <class T>
[[nodiscard]] Expected<T> require_arg(const CommandCall& call, std::string_view key) {
  const std::string& command = call.command;
  if (call.bytes)
    return invalid_arg(call, key,
                       "command " + command + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end())
    return invalid_arg(call, key, "command " + command + " missing required key " + std::string(key));
  // The JSON reader reports a mismatch only by throwing; the refusal is made here, at its edge.
  try {
    return it->template get<T>();
  } catch (const Json::exception& e) {
    return invalid_arg(call, key, json_reader_message(e));
  }
}

// Like require_arg, but a missing key or a null value gives an empty optional.
template <class T>
[[nodiscard]] Expected<std::optional<T>> optional_arg(const CommandCall& call, std::string_view key) {
  if (!call.bytes && call.args.is_object()) {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return std::optional<T>();
  }
  auto value = require_arg<T>(call, key);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

// Like optional_arg<Json>, but moves the value out of the call: arguments can be large, and
// what the page sends is used once.
[[nodiscard]] Expected<std::optional<Json>> take_optional_arg(CommandCall& call, std::string_view key);

}  // namespace tarvo::platform
