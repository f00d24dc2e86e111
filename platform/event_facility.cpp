/*
 * Answers the page's event commands and turns emitted events into script calls. The handler reads
 * the arguments one by one, and the first bad one rejects the call and ends it before any listener
 * is added, removed or called. Valid calls then change the shared listener list or read it through
 * deliver_event, which runs one script per matching listener, and the resolver gets its answer
 * last.
 */
#include "platform/event_facility.h"

#include <cstdint>
#include <utility>

namespace tarvo::platform {

namespace {

constexpr std::string_view kBadName = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// JSON text that is also a safe script literal: ASCII only, broken UTF-8 replaced.
std::string script_literal(const Json& value) {
  // Compact output on one line. The default error handler would throw on a broken byte instead of
  // replacing it.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The event name, or the answer the call already got.
std::optional<std::string> event_name(const CommandCall& call, std::string_view command) {
  auto event = get_arg<std::string>(call, command, "event");
  if (!event) {
    call.resolver.reject(event.error);
    return std::nullopt;
  }
  if (!EventListeners::valid_name(*event.value)) {
    call.resolver.reject(invalid_args_text("event", command, kBadName));
    return std::nullopt;
  }
  return std::move(event.value);
}

// Empty means the call has already been rejected here, so the caller must return without answering
// again.
std::optional<EventTarget> event_target(const CommandCall& call, std::string_view command) {
  auto target = get_arg<Json>(call, command, "target");
  if (!target) {
    call.resolver.reject(target.error);
    return std::nullopt;
  }
  auto parsed = EventTarget::from_json(*target.value);
  if (!parsed) call.resolver.reject(invalid_args_text("target", command, "unknown event target"));
  return parsed;
}

// A call with raw bytes, with arguments that are not an object, or without "payload" delivers null
// rather than failing.
Json payload_of(const CommandCall& call) {
  if (call.bytes || !call.args.is_object()) return nullptr;
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json(nullptr) : *it;
}

}  // namespace

void deliver_event(const EventListeners& listeners, const PageScriptRunner& run, std::string_view event,
                   const Json& payload, const std::optional<EventTarget>& to) {
  // deliveries() returns a copy and has released its lock by now, so no lock is held while the
  // scripts run.
  for (const EventDelivery& d : listeners.deliveries(event, to)) {
    Json record = {{"event", event}, {"id", d.listener_id}, {"payload", payload}};
    // The guard makes the script do nothing in a page without the object. Handler 7 and listener 3
    // of event "a" with no payload give __deliver(7,{"event":"a","id":3,"payload":null}).
    run("window.__TARVO__&&window.__TARVO__.__deliver(" + std::to_string(d.handler) + "," +
        script_literal(record) + ")");
  }
}

EventFacility::EventFacility(std::shared_ptr<EventListeners> listeners, PageScriptRunner run)
    : listeners_(std::move(listeners)), run_(std::move(run)) {}

// True means the command was known and has been answered, even by a rejection; false leaves the
// call unanswered for the caller.
bool EventFacility::handle(std::string_view command, CommandCall& call, AppHandle&) {
  if (command == "listen") {
    auto event = event_name(call, command);
    if (!event) return true;
    auto target = event_target(call, command);
    if (!target) return true;
    auto handler = get_arg<std::uint32_t>(call, command, "handler");
    if (!handler) {
      call.resolver.reject(handler.error);
      return true;
    }
    call.resolver.resolve(listeners_->listen(std::move(*event), std::move(*target), *handler.value));
    return true;
  }
  if (command == "unlisten") {
    auto event = event_name(call, command);
    if (!event) return true;
    auto id = get_arg<std::uint32_t>(call, command, "eventId");
    if (!id) {
      call.resolver.reject(id.error);
      return true;
    }
    // An id that matches no listener removes nothing, and the call still resolves.
    listeners_->unlisten(*event, *id.value);
    call.resolver.resolve(nullptr);
    return true;
  }
  if (command == "emit") {
    auto event = event_name(call, command);
    if (!event) return true;
    deliver_event(*listeners_, run_, *event, payload_of(call), std::nullopt);
    call.resolver.resolve(nullptr);
    return true;
  }
  if (command == "emit_to") {
    // The target is checked before the event here, so when both are bad the answer is about the
    // target.
    auto target = event_target(call, command);
    if (!target) return true;
    auto event = event_name(call, command);
    if (!event) return true;
    deliver_event(*listeners_, run_, *event, payload_of(call), target);
    call.resolver.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace tarvo::platform
