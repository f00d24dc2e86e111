#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarvo::platform {

// Where a listener wants its events from: every source, or one window's.
struct EventTarget {
  bool any = true;
  std::string label;  // the window's label when not `any`

  // Reads the page's `{kind: "Any"}` / `{kind: "Window", label}` form; empty for anything else.
  static std::optional<EventTarget> from_json(const Json& value);
};

// One page callback to call for one event.
struct EventDelivery {
  std::uint32_t handler = 0;  // the page callback's number
  std::uint32_t listener_id = 0;
};

// The page's event subscriptions. Thread-safe, though the backend uses it on the main thread.
class EventListeners {
 public:
  // Names may hold letters, digits, "-", "/", ":" and "_" only, and not be empty.
  [[nodiscard]] static bool valid_name(std::string_view event);

  // Returns the new listener's id.
  std::uint32_t listen(std::string event, EventTarget target, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t listener_id);
  // Every subscription is the loaded page's; a new page starts with none.
  void clear();

  // The listeners of `event`: all of them when `to` is empty (an event for everyone), else
  // those that listen to any source or to that window.
  [[nodiscard]] std::vector<EventDelivery> deliveries(std::string_view event,
                                                      const std::optional<EventTarget>& to) const;

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::uint32_t handler;
  };
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::vector<Listener> listeners_;
};

// Runs a script in the loaded page's main world; main thread only.
using PageScriptRunner = std::function<void(std::string script)>;

// Calls the page callbacks of every listener that `event` reaches (see EventListeners::deliveries).
// Main thread only.
void deliver_event(const EventListeners& listeners, const PageScriptRunner& run, std::string_view event,
                   const OrderedJson& payload, const std::optional<EventTarget>& to);

}  // namespace tarvo::platform
