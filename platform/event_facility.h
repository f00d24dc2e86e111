#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/facility.h"
#include "platform/event_listeners.h"

namespace tarvo::platform {

// Runs a script in the loaded page's main world; main thread only.
using PageScriptRunner = std::function<void(std::string script)>;

// Calls the page callbacks of every listener that `event` reaches (see EventListeners::deliveries).
// Main thread only.
void deliver_event(const EventListeners& listeners, const PageScriptRunner& run, std::string_view event,
                   const Json& payload, const std::optional<EventTarget>& to);

// "event": the page's listen, unlisten, emit and emit_to.
class EventFacility final : public Facility {
 public:
  EventFacility(std::shared_ptr<EventListeners> listeners, PageScriptRunner run);
  [[nodiscard]] std::string_view word() const override { return "event"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;

 private:
  std::shared_ptr<EventListeners> listeners_;
  PageScriptRunner run_;
};

}  // namespace tarvo::platform
