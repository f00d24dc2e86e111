/*
 * Serves the page's event commands as entries of a command table. Each command reads and checks
 * its arguments, returns a failure text at the first bad one, and otherwise works on the shared
 * listeners and resolves the call itself. A command therefore ends either with a returned failure
 * or with a resolved call, not with both.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

constexpr std::string_view kBadName = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// State shared by the commands of one facility: the subscriptions and the way to run a script in
// the page.
struct Events {
  std::shared_ptr<EventListeners> listeners;
  PageScriptRunner run;
};

Expected<std::string> event_name(const CommandCall& call) {
  auto event = require_arg<std::string>(call, "event");
  // A missing or mistyped argument skips this test and keeps its own failure text; the name is
  // checked only when there is one.
  if (event && !EventListeners::valid_name(*event)) return invalid_arg(call, "event", kBadName);
  return event;
}

Expected<EventTarget> event_target(const CommandCall& call) {
  const auto value = require_arg<Json>(call, "target");
  if (!value) return failure(value.error());
  auto target = EventTarget::from_json(*value);
  if (!target) return invalid_arg(call, "target", "unknown event target");
  return std::move(*target);
}

// Moves the payload out of the call's arguments to avoid copying a large one, so it can be read
// once per call and must be taken last. A missing payload is delivered as null.
Json payload_of(CommandCall& call) {
  if (call.bytes || !call.args.is_object()) return nullptr;
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json(nullptr) : std::move(*it);
}

Expected<void> listen(Events& events, CommandCall& call, AppHandle&) {
  auto event = event_name(call);
  if (!event) return failure(event.error());
  auto target = event_target(call);
  if (!target) return failure(target.error());
  const auto handler = require_arg<std::uint32_t>(call, "handler");
  if (!handler) return failure(handler.error());
  // Everything is checked by now, so a refused call leaves no listener behind. The resolved value
  // is the new listener's id, which the page sends back as "eventId" to unlisten.
  call.resolver.resolve(events.listeners->listen(std::move(*event), std::move(*target), *handler));
  return {};
}

Expected<void> unlisten(Events& events, CommandCall& call, AppHandle&) {
  const auto event = event_name(call);
  if (!event) return failure(event.error());
  const auto id = require_arg<std::uint32_t>(call, "eventId");
  if (!id) return failure(id.error());
  // Removing a listener that is already gone is not an error; the call resolves with null all the
  // same.
  events.listeners->unlisten(*event, *id);
  call.resolver.resolve(nullptr);
  return {};
}

Expected<void> emit(Events& events, CommandCall& call, AppHandle&) {
  auto event = event_name(call);
  if (!event) return failure(event.error());
  // The empty target sends the event to every listener of that name, whatever label it asked for.
  deliver_event(*events.listeners, events.run, std::move(*event), payload_of(call), std::nullopt);
  call.resolver.resolve(nullptr);
  return {};
}

Expected<void> emit_to(Events& events, CommandCall& call, AppHandle&) {
  // Target first, then event: with both bad, the page is told about the target.
  auto target = event_target(call);
  if (!target) return failure(target.error());
  auto event = event_name(call);
  if (!event) return failure(event.error());
  deliver_event(*events.listeners, events.run, std::move(*event), payload_of(call), std::move(*target));
  call.resolver.resolve(nullptr);
  return {};
}

}  // namespace

std::unique_ptr<TableFacility> make_event_facility(std::shared_ptr<EventListeners> listeners, PageScriptRunner run) {
  // One shared object is bound to all the entries below, so a listener added through one command
  // is seen by the others.
  auto events = std::make_shared<Events>(Events{std::move(listeners), std::move(run)});
  return std::make_unique<TableFacility>("event", CommandTable{
                                                      {"listen", with_state(events, listen)},
                                                      {"unlisten", with_state(events, unlisten)},
                                                      {"emit", with_state(events, emit)},
                                                      {"emit_to", with_state(events, emit_to)},
                                                  });
}

}  // namespace tarvo::platform
