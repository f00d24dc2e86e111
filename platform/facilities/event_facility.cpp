#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

constexpr std::string_view kBadName = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

struct Events {
  std::shared_ptr<EventListeners> listeners;
  PageScriptRunner run;
};

std::string event_name(const CommandCall& call) {
  auto event = require_arg<std::string>(call, "event");
  if (!EventListeners::valid_name(event)) reject_arg(call, "event", kBadName);
  return event;
}

EventTarget event_target(const CommandCall& call) {
  auto target = EventTarget::from_json(require_arg<Json>(call, "target"));
  if (!target) reject_arg(call, "target", "unknown event target");
  return std::move(*target);
}

Json payload_of(CommandCall& call) {
  if (call.bytes || !call.args.is_object()) return nullptr;
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json(nullptr) : std::move(*it);
}

void listen(Events& events, CommandCall& call, AppHandle&) {
  auto event = event_name(call);
  auto target = event_target(call);
  const auto handler = require_arg<std::uint32_t>(call, "handler");
  call.resolver.resolve(events.listeners->listen(std::move(event), std::move(target), handler));
}

void unlisten(Events& events, CommandCall& call, AppHandle&) {
  const auto event = event_name(call);
  events.listeners->unlisten(event, require_arg<std::uint32_t>(call, "eventId"));
  call.resolver.resolve(nullptr);
}

void emit(Events& events, CommandCall& call, AppHandle&) {
  deliver_event(*events.listeners, events.run, event_name(call), payload_of(call), std::nullopt);
  call.resolver.resolve(nullptr);
}

void emit_to(Events& events, CommandCall& call, AppHandle&) {
  auto target = event_target(call);
  deliver_event(*events.listeners, events.run, event_name(call), payload_of(call), std::move(target));
  call.resolver.resolve(nullptr);
}

}  // namespace

std::unique_ptr<TableFacility> make_event_facility(std::shared_ptr<EventListeners> listeners, PageScriptRunner run) {
  auto events = std::make_shared<Events>(Events{std::move(listeners), std::move(run)});
  return std::make_unique<TableFacility>("event", CommandTable{
                                                      {"listen", with_state(events, listen)},
                                                      {"unlisten", with_state(events, unlisten)},
                                                      {"emit", with_state(events, emit)},
                                                      {"emit_to", with_state(events, emit_to)},
                                                  });
}

}  // namespace tarvo::platform
