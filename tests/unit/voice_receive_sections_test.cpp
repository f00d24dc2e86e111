// How a room counts its receiving sections against what a server asks for, read from the server's
// own descriptions.

#include "platform/voice/receive_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::platform::voice {
namespace {

// One receiving section as a fake server will write it. The direction goes unchanged into an "a="
// line, so it has to be a real SDP direction, and the stream is the "participant|track" text that
// ends up in a=msid.
struct Section {
  std::string mid;
  std::string direction;  // the server's side
  std::string stream;     // empty: no track named
};

// A server's description: the microphone's section (received by the server), the data channel, and
// the room's receiving sections as given.
std::string description(const std::vector<Section>& receiving) {
  // The microphone's section and the data channel take mids 0 and 1, which is why the cases number
  // their receiving sections from 2.
  std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=recvonly\r\n";
  sdp += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\n";
  for (const auto& s : receiving) {
    sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:" + s.mid + "\r\n";
    // The track id is what follows the '|': "PA_a|TR_x" gives "a=msid:PA_a|TR_x TR_x". Without a
    // '|' find returns npos, npos + 1 wraps to 0 and the whole stream is repeated, so "PA_a" gives
    // "a=msid:PA_a PA_a", a stream naming no track.
    if (!s.stream.empty()) sdp += "a=msid:" + s.stream + " " + s.stream.substr(s.stream.find('|') + 1) + "\r\n";
    sdp += "a=" + s.direction + "\r\n";
  }
  return sdp;
}

// The track id defaults to "TR_" plus the participant, so a case names one only when a participant
// has two tracks or publishes a second time.
Section carrying(std::string mid, const std::string& participant, const std::string& track = "") {
  return {std::move(mid), "sendonly", participant + "|" + (track.empty() ? "TR_" + participant : track)};
}

using Step = std::function<void(ReceiveSections&)>;

// Adding and sending go together here, so the next answer settles these sections. A case that
// needs sections left out of the offer calls s.added alone.
Step added(std::uint32_t n) {
  return [n](ReceiveSections& s) {
    s.added(n);
    s.offer_sent();
  };
}
// The sections are captured by value, because the step runs long after the case table's
// temporaries are gone.
Step answered(std::vector<Section> receiving) {
  return [receiving](ReceiveSections& s) { s.answered(description(receiving)); };
}
// The participant left, or unpublished its audio: the server's update says so.
Step stopped(std::string sid) {
  return [sid](ReceiveSections& s) { s.stopped_sending(sid); };
}
// The server's update lists the participant with these audio tracks only.
Step sends_only(std::string sid, std::vector<std::string> tracks) {
  // Sections of this participant that carry a track outside the list become free. A section whose
  // stream names no track cannot be matched against the list and stays taken.
  return [sid, tracks](ReceiveSections& s) { s.stopped_sending(sid, tracks); };
}

TEST(ReceiveSections, CountsWhatIsFreeAgainstWhatAServerLacks) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
    // Everything added counts, up to the bound, whether it is on its way, carrying, free or
    // inactive for good.
    std::uint32_t total;
    // Sections still on their way count as free along with answered ones that carry nothing;
    // inactive ones do not.
    std::uint32_t free;
    // Each row is the smaller of 3 - free and 4 - total, and never below 0: with 2 in total and 1
    // free, min(2, 2) = 2; with 4 in total and 1 free, min(2, 0) = 0.
    std::uint32_t to_add_for_3;  // within the bound of 4
    // True only when the bound is reached and nothing is free: four sections on their way are at
    // the bound but not full.
    bool full;
    std::vector<std::string> carried;  // participants with a section
  };
  const std::vector<Case> cases = {
      {"nothing yet: all three are added", {}, 0, 0, 3, false, {}},
      {"two on their way count against the request", {added(2)}, 2, 2, 1, false, {}},
      {"two answered carrying tracks are taken",
       {added(2), answered({carrying("2", "PA_a"), carrying("3", "PA_b")})},
       2,
       0,
       2,
       false,
       {"PA_a", "PA_b"}},
      {"a section answered sending nothing is free",
       {added(2), answered({carrying("2", "PA_a"), {"3", "sendonly", ""}})},
       2,
       1,
       2,
       false,
       {"PA_a"}},
      {"a section turned inactive can never carry a track again",
       {added(2), answered({carrying("2", "PA_a"), {"3", "inactive", ""}})},
       2,
       0,
       2,
       false,
       {"PA_a"}},
      {"the sender left: its section is free, though the server still names it",
       {added(2), answered({carrying("2", "PA_a"), carrying("3", "PA_b")}), stopped("PA_a"),
        answered({carrying("2", "PA_a"), carrying("3", "PA_b")})},
       2,
       1,
       2,
       false,
       {"PA_b"}},
      {"a freed section taken by a newcomer",
       {added(2), answered({carrying("2", "PA_a"), carrying("3", "PA_b")}), stopped("PA_a"),
        answered({carrying("2", "PA_c"), carrying("3", "PA_b")})},
       2,
       0,
       2,
       false,
       {"PA_b", "PA_c"}},
      {"the sender unpublished and published anew: its new track on the old section carries",
       {added(2), answered({carrying("2", "PA_a"), carrying("3", "PA_b")}), stopped("PA_a"),
        answered({carrying("2", "PA_a", "TR_again"), carrying("3", "PA_b")})},
       2,
       0,
       2,
       false,
       {"PA_a", "PA_b"}},
      {"a sender of two tracks unpublished one: that one's section is free, the other's carries",
       {added(2), answered({carrying("2", "PA_a", "TR_a1"), carrying("3", "PA_a", "TR_a2")}),
        sends_only("PA_a", {"TR_a2"})},
       2,
       1,
       2,
       false,
       {"PA_a"}},
      {"an update listing the same tracks frees nothing",
       {added(2), answered({carrying("2", "PA_a", "TR_a1"), carrying("3", "PA_b", "TR_b1")}),
        sends_only("PA_a", {"TR_a1"})},
       2,
       0,
       2,
       false,
       {"PA_a", "PA_b"}},
      {"a stream naming no track is free only once its sender sends nothing",
       {added(2), answered({{"2", "sendonly", "PA_a"}, carrying("3", "PA_b")}), sends_only("PA_a", {"TR_a1"})},
       2,
       0,
       2,
       false,
       {"PA_a", "PA_b"}},
      {"at the bound, all carrying: full, nothing to add",
       {added(4),
        answered({carrying("2", "PA_a"), carrying("3", "PA_b"), carrying("4", "PA_c"), carrying("5", "PA_d")})},
       4,
       0,
       0,
       true,
       {"PA_a", "PA_b", "PA_c", "PA_d"}},
      {"at the bound, one left: not full",
       {added(4),
        answered({carrying("2", "PA_a"), carrying("3", "PA_b"), carrying("4", "PA_c"), carrying("5", "PA_d")}),
        stopped("PA_c")},
       4,
       1,
       0,
       false,
       {"PA_a", "PA_b", "PA_d"}},
      {"added past the bound: only up to it", {added(3), added(9)}, 4, 4, 0, false, {}},
      {"sections added while an offer is out wait for their own answer",
       {added(1), [](ReceiveSections& s) { s.added(2); }, answered({carrying("2", "PA_a")})},
       3,
       2,
       1,
       false,
       {"PA_a"}},
      {"an offer that could not be made leaves its sections on their way",
       {[](ReceiveSections& s) {
          // The failed offer is taken back, so the answer that follows, which describes no
          // receiving section, must not settle these two: both stay free and only one more is
          // needed for 3.
          s.added(2);
          s.offer_sent();
          s.offer_failed();
        },
        answered({})},
       2,
       2,
       1,
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bound of 4 is the one the expected to_add and full values are worked out from; changing
    // it means reworking the table.
    ReceiveSections sections(4);
    for (const auto& step : c.steps) step(sections);
    EXPECT_EQ(sections.total(), c.total);
    EXPECT_EQ(sections.free(), c.free);
    EXPECT_EQ(sections.to_add(3), c.to_add_for_3);
    EXPECT_EQ(sections.full(), c.full);
    // All four participants are asked about in every case, so one wrongly taken as carried fails
    // just as one wrongly missed does.
    for (const std::string sid : {"PA_a", "PA_b", "PA_c", "PA_d"})
      EXPECT_EQ(sections.carries(sid), std::ranges::find(c.carried, sid) != c.carried.end()) << sid;
  }
}

// A description naming more sections than a room keeps is read no further than the room's bound.
TEST(ReceiveSections, AHugeDescriptionIsReadOnlyAsFarAsTheBound) {
  ReceiveSections sections(4);
  sections.added(4);
  sections.offer_sent();
  std::vector<Section> many;
  // The sections all carry a track, PA_0 on mid 2 and PA_9999 on the last one.
  for (int i = 0; i < 10'000; ++i) many.push_back(carrying(std::to_string(i + 2), "PA_" + std::to_string(i)));
  sections.answered(description(many));
  // The first four sections read take up all four the room has, which leaves none free.
  EXPECT_EQ(sections.free(), 0u);
  EXPECT_TRUE(sections.carries("PA_0"));
  // Its section lies far past the fourth, so finding it here would mean that the whole description
  // had been read.
  EXPECT_FALSE(sections.carries("PA_9999"));
}

}  // namespace
}  // namespace tarvo::platform::voice
