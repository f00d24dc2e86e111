/*
 * Drives the event facility as the page would and checks both its answers and the callbacks it
 * calls. Fixture::call hands one command to the facility and returns the recorded answer, while
 * emitted events leave as scripts through the function given to make_event_facility. Page takes
 * those scripts apart into a callback number and a record, so tests compare values instead of
 * script text. The listeners live in the Fixture, so commands sent through one Fixture build on
 * each other.
 */
#include "platform/facilities/facilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facility_test_support.h"

namespace tarvo::platform {
namespace {

// The page as the facility reaches it: the callbacks called, decoded from the scripts.
struct Page {
  std::vector<std::pair<std::uint32_t, Json>> calls;
  void run(const std::string& script) {
    const std::string head = "window.__TARVO__&&window.__TARVO__.__deliver(";
    // An ASSERT leaves only this function, so a script with another head fails the test and is not
    // recorded.
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    const auto comma = script.find(',', head.size());
    // The number lies between the head and the first comma, the record between that comma and the
    // closing parenthesis. For `(7,{})` the length `size - comma - 2` leaves out the parenthesis
    // and gives `{}`.
    calls.emplace_back(std::stoul(script.substr(head.size(), comma - head.size())),
                       Json::parse(script.substr(comma + 1, script.size() - comma - 2)));
  }
};

struct Fixture {
  std::shared_ptr<EventListeners> listeners = std::make_shared<EventListeners>();
  Page page;
  // The callback keeps `this`, which is sound because FakeAppHandle makes the Fixture impossible
  // to copy or move. `listeners` and `page` are declared earlier, so they exist before the
  // facility and outlive it.
  std::unique_ptr<TableFacility> facility = make_event_facility(listeners, [this](std::string s) { page.run(s); });
  testing::FakeAppHandle app;

  // Runs one command; gives whether the facility knew it, and its answer.
  std::pair<bool, std::optional<testing::AnswerRecorder::Answer>> call(const std::string& command, Json args) {
    testing::AnswerRecorder probe;
    auto c = probe.call("plugin:event|" + command, std::move(args));
    const bool known = facility->handle(command, c, app);
    // now() does not wait, so the tests rely on the facility answering before handle returns.
    return {known, probe.now()};
  }
};

TEST(EventFacility, RefusesBadArgumentsWithTheBridgeTexts) {
  const Json main = {{"kind", "Window"}, {"label", "main"}};
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Each row breaks one argument, and the text names that argument and the command. An empty event
  // name gets the same text as one with a forbidden character.
  const std::vector<Case> cases = {
      {"listen",
       {{"target", main}, {"handler", 1}},
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen",
       {{"event", "a.b"}, {"target", main}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
      {"listen",
       {{"event", "x"}, {"target", {{"kind", "Sky"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: unknown event target"},
      {"listen",
       {{"event", "x"}, {"target", main}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"unlisten",
       {{"event", "x"}},
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"},
      {"emit",
       {{"event", ""}},
       "invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
      {"emit_to",
       {{"event", "x"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
  };
  for (const auto& c : cases) {
    // A fresh Fixture for each row keeps listeners and calls of one row out of the next.
    Fixture f;
    auto [known, answer] = f.call(c.command, c.args);
    EXPECT_TRUE(known) << c.command;
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, Json(c.text));
    EXPECT_TRUE(f.page.calls.empty());
  }
  Fixture f;
  // A command the facility does not have is reported by the return value false.
  EXPECT_FALSE(f.call("once", Json::object()).first);
}

TEST(EventFacility, ListenersHearEmitsUntilTheyUnlisten) {
  Fixture f;
  auto [k1, any] = f.call("listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  auto [k2, other] =
      f.call("listen", {{"event", "ping"}, {"target", {{"kind", "Window"}, {"label", "other"}}}, {"handler", 8}});
  ASSERT_TRUE(any && any->ok && other && other->ok);

  f.call("emit", {{"event", "ping"}, {"payload", {{"n", 1}}}});
  f.call("emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "ping"}});
  f.call("emit", {{"event", "pong"}, {"payload", 3}});
  // The first emit has no target and reaches both listeners, in the order they were added. The
  // emit_to for `main` reaches 7, which listens to any target, but not 8, which listens to
  // `other`; it has no payload, so the record holds null. `pong` has no listener and adds nothing.
  const std::vector<std::pair<std::uint32_t, Json>> expected = {
      {7, {{"event", "ping"}, {"id", any->value}, {"payload", {{"n", 1}}}}},
      {8, {{"event", "ping"}, {"id", other->value}, {"payload", {{"n", 1}}}}},
      {7, {{"event", "ping"}, {"id", any->value}, {"payload", nullptr}}},
  };
  EXPECT_EQ(f.page.calls, expected);

  // A listener is removed by the id that `listen` answered, not by its callback number 7.
  auto [k3, gone] = f.call("unlisten", {{"event", "ping"}, {"eventId", any->value}});
  ASSERT_TRUE(gone && gone->ok);
  f.page.calls.clear();
  f.call("emit", {{"event", "ping"}});
  ASSERT_EQ(f.page.calls.size(), 1u);
  EXPECT_EQ(f.page.calls[0].first, 8u);
}

}  // namespace
}  // namespace tarvo::platform
