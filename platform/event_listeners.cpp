/*
 * Keeps the page's event subscriptions and works out which callbacks an event reaches. Targets are
 * parsed from the page's JSON and stored with each listener; deliveries() later compares them with
 * the target of an emitted event. One mutex guards the list and the id counter, and deliver_event
 * runs its scripts after that lock is released.
 */
#include "platform/event_listeners.h"

#include <algorithm>
#include <string>

namespace tarvo::platform {

namespace {

// JSON text that is also a safe script literal: ASCII only, broken UTF-8 replaced.
std::string script_literal(const OrderedJson& value) {
  return value.dump(-1, ' ', true, OrderedJson::error_handler_t::replace);
}

}  // namespace

std::optional<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  const auto& name = kind->get_ref<const std::string&>();
  // Both kinds give the default target, whose `any` is true and whose label stays empty.
  if (name == "Any" || name == "App") return EventTarget{};
  // With one window and one webview, every labelled kind names the same place.
  if (name == "Window" || name == "Webview" || name == "WebviewWindow" || name == "AnyLabel") {
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return std::nullopt;
    // The label is required for these kinds and is not checked against an existing window.
    return EventTarget{false, label->get<std::string>()};
  }
  return std::nullopt;
}

bool EventListeners::valid_name(std::string_view event) {
  // all_of is true for an empty range, so the empty name needs its own test.
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::uint32_t EventListeners::listen(std::string event, EventTarget target, std::uint32_t handler) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The first id is 1. clear() leaves the counter alone, so an id held by an earlier page does not
  // soon name a new listener.
  const std::uint32_t id = ++next_id_;
  listeners_.push_back({id, std::move(event), std::move(target), handler});
  return id;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t listener_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Both must match: the right id under another event's name removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == listener_id && l.event == event; });
}

void EventListeners::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  listeners_.clear();
}

std::vector<EventDelivery> EventListeners::deliveries(std::string_view event,
                                                      const std::optional<EventTarget>& to) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<EventDelivery> out;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // An event sent to label "main" reaches listeners on "main" and those with `any`, but not one
    // on "other". The test on `to` comes first because the next one reads through it.
    const bool reaches = !to || to->any || l.target.any || l.target.label == to->label;
    if (reaches) out.push_back({l.handler, l.id});
  }
  return out;
}

void deliver_event(const EventListeners& listeners, const PageScriptRunner& run, std::string_view event,
                   const OrderedJson& payload, const std::optional<EventTarget>& to) {
  // Taken as a copy before any script runs; when nobody listens, the payload is not serialized at
  // all.
  const std::vector<EventDelivery> deliveries = listeners.deliveries(event, to);
  if (deliveries.empty()) return;
  // The payload is written out once for every listener, not copied into a record per listener.
  const std::string event_text = script_literal(OrderedJson(event));
  const std::string payload_text = script_literal(payload);
  for (const EventDelivery& d : deliveries) {
    // The pieces are already JSON text, event_text with its own quotes, so they are joined as they
    // are. Quoting them again would hand the page strings instead of values.
    run("window.__TARVO__&&window.__TARVO__.__deliver(" + std::to_string(d.handler) + ",{\"event\":" + event_text +
        ",\"id\":" + std::to_string(d.listener_id) + ",\"payload\":" + payload_text + "})");
  }
}

}  // namespace tarvo::platform
