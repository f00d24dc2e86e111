#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/acl/authority.h"
#include "platform/json.h"
#include "platform/resolver.h"

namespace tarvo::platform {

// One call of the command bridge, as the page sent it and the access check admitted it.
struct CommandCall {
  std::string name;                                // exactly as the page sent it
  Json args = Json::object();                      // named arguments
  std::optional<std::vector<std::uint8_t>> bytes;  // a raw-bytes payload in place of args
  std::string window_label = "main";
  std::string webview_label = "main";
  std::string page_url;  // URI of the calling frame, as the web process reported it
  Resolver resolver;
  acl::AdmittedEntries entries;  // grant entries that admitted a facility call
};

// The value of one named argument, or the bridge's "invalid args" text.
template <class T>
struct Arg {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Looks `key` up in the call's arguments and converts it with the JSON reader. `command` is
// the name the texts carry: the own command's name, or a facility command's name after the bar.
template <class T>
Arg<T> get_arg(const CommandCall& call, std::string_view command, std::string_view key) {
  Arg<T> out;
  if (call.bytes) {
    out.error = invalid_args_text(key, command,
                                  "command " + std::string(command) + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload");
    return out;
  }
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) {
    out.error = invalid_args_text(
        key, command, "command " + std::string(command) + " missing required key " + std::string(key));
    return out;
  }
  try {
    out.value = it->template get<T>();
  } catch (const Json::exception& e) {
    out.error = invalid_args_text(key, command, e.what());
  }
  return out;
}

// Like get_arg, but a missing key or a null value gives an empty optional without error.
template <class T>
Arg<std::optional<T>> get_optional_arg(const CommandCall& call, std::string_view command, std::string_view key) {
  Arg<std::optional<T>> out;
  if (!call.bytes && call.args.is_object()) {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) {
      out.value = std::optional<T>();
      return out;
    }
  }
  auto inner = get_arg<T>(call, command, key);
  if (inner.value) out.value = std::move(inner.value);
  out.error = std::move(inner.error);
  return out;
}

}  // namespace tarvo::platform
