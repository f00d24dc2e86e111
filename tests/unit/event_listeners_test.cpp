/*
 * Checks the listener table and the script that carries an event to the page. Names and targets
 * sent by the page are validated first, then the table is asked which handlers an event reaches
 * for a given destination. The last test runs deliver_event, which turns such a delivery into a
 * script with the callback number and a JSON record.
 */
#include "platform/event_listeners.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::platform {
namespace {

TEST(EventListeners, NamesAreLettersDigitsAndFourMarks) {
  for (const char* good : {"tarvo://resize", "app-update-download-progress", "a_b:c/d-9", "X"})
    EXPECT_TRUE(EventListeners::valid_name(good)) << good;
  // The empty name is refused too, and letters outside ASCII do not count as letters.
  for (const char* bad : {"", "has space", "semi;colon", "quote'", "dot.name", "паспорт", "a\nb"})
    EXPECT_FALSE(EventListeners::valid_name(bad)) << bad;
}

TEST(EventListeners, TargetsFromThePage) {
  struct Case {
    Json json;
    std::optional<EventTarget> target;
  };
  // `Window` and `WebviewWindow` give the same target. Both need a label that is a string, and a
  // value that is not an object gives no target at all.
  const std::vector<Case> cases = {
      {{{"kind", "Any"}}, EventTarget{}},
      {{{"kind", "Window"}, {"label", "main"}}, EventTarget{false, "main"}},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, EventTarget{false, "main"}},
      {{{"kind", "Window"}}, std::nullopt},
      {{{"kind", "Window"}, {"label", 3}}, std::nullopt},
      {{{"kind", "Planet"}}, std::nullopt},
      {"Any", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto target = EventTarget::from_json(c.json);
    // Asserted first, because the comparison below reads both optionals.
    ASSERT_EQ(target.has_value(), c.target.has_value()) << c.json.dump();
    if (target) {
      EXPECT_EQ(target->any, c.target->any) << c.json.dump();
      EXPECT_EQ(target->label, c.target->label) << c.json.dump();
    }
  }
}

// Which listeners an event reaches, by where they listen and where the event is sent.
TEST(EventListeners, DeliveriesFollowTargets) {
  EventListeners listeners;
  const auto any = listeners.listen("tarvo://resize", EventTarget{}, 11);
  const auto main = listeners.listen("tarvo://resize", EventTarget{false, "main"}, 12);
  const auto other = listeners.listen("tarvo://resize", EventTarget{false, "other"}, 13);
  listeners.listen("something-else", EventTarget{}, 14);

  // The event name is fixed here, so handler 14, which listens to another event, must not turn up
  // in a result.
  auto handlers = [&](const std::optional<EventTarget>& to) {
    std::vector<std::uint32_t> out;
    for (const auto& d : listeners.deliveries("tarvo://resize", to)) out.push_back(d.handler);
    return out;
  };
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint32_t>{11, 12, 13}));
  EXPECT_EQ(handlers(EventTarget{}), (std::vector<std::uint32_t>{11, 12, 13}));
  // A listener for any target also hears an event sent to one label, so 11 stays and only 13, for
  // `other`, drops out.
  EXPECT_EQ(handlers(EventTarget{false, "main"}), (std::vector<std::uint32_t>{11, 12}));

  auto first = listeners.deliveries("tarvo://resize", std::nullopt);
  EXPECT_EQ(first[0].listener_id, any);
  EXPECT_NE(any, main);
  EXPECT_NE(main, other);

  listeners.unlisten("something-else", main);  // wrong event: stays
  listeners.unlisten("tarvo://resize", main);
  EXPECT_EQ(handlers(std::nullopt), (std::vector<std::uint32_t>{11, 13}));
  listeners.clear();
  EXPECT_TRUE(handlers(std::nullopt).empty());
}

TEST(EventDelivery, CallsThePageCallbackWithTheRecord) {
  EventListeners listeners;
  // The handler is above 2147483647, the largest signed 32-bit value, so it would come out
  // negative if it passed through such a type.
  const auto id = listeners.listen("update", EventTarget{}, 4000000000u);
  std::vector<std::string> scripts;
  deliver_event(
      listeners, [&](std::string s) { scripts.push_back(std::move(s)); }, "update",
      Json{{"text", "</script>\u2028 привет"}}, std::nullopt);
  ASSERT_EQ(scripts.size(), 1u);
  const std::string& script = scripts[0];
  const std::string prefix = "window.__TARVO__&&window.__TARVO__.__deliver(4000000000,";
  ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
  // The record is JSON in plain ASCII, so no payload can end the script early.
  const std::string record = script.substr(prefix.size(), script.size() - prefix.size() - 1);
  // The loop variable is unsigned on purpose: where plain char is signed, bytes from 0x80 up would
  // be negative and pass the comparison.
  for (unsigned char c : record) EXPECT_LT(c, 0x80);
  // Parsing gives back the original text, so the escaping loses nothing.
  EXPECT_EQ(Json::parse(record),
            (Json{{"event", "update"}, {"id", id}, {"payload", {{"text", "</script>\u2028 привет"}}}}));
  EXPECT_EQ(script.back(), ')');
}

}  // namespace
}  // namespace tarvo::platform
