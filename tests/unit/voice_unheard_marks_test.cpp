// Which tiles say that not all of a participant's audio is heard, step by step as a server moves
// tracks between the sections of a room that hears three at a time: a mark must hold still while a
// section changes hands, and cover a second track as much as a first, and a seventeenth, past the
// track ids a participant may make the room keep, as much as a second.

#include "platform/voice/unheard_marks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo::platform::voice {
namespace {

constexpr std::uint32_t kBound = 3;

struct Room {
  explicit Room(std::uint32_t bound = kBound) : sections(bound) {}

  ReceiveSections sections;
  RoomRoster roster;

  [[nodiscard]] std::vector<std::string> marked() const {
    std::vector<RoomParticipant> all;
    roster.append_to(all);
    std::vector<std::string> out;
    for (const auto& p : all)
      if (p.unheard) out.push_back(p.identity);
    return out;
  }
};

// Participant `n` sending its tracks `first` to `last` (none when `last` < `first`).
ParticipantInfo sending(const std::string& n, int first, int last) {
  ParticipantInfo info{"PA_" + n, n, n, ParticipantState::active, true, {}};
  for (int t = first; t <= last; ++t) info.audio_tracks.push_back("TR_" + n + std::to_string(t));
  return info;
}

ParticipantInfo person(const std::string& n, int tracks = 1, ParticipantState state = ParticipantState::active) {
  auto info = sending(n, 1, tracks);
  info.state = state;
  return info;
}

// Tracks `first` to `last` of participant `n` as `answer_carrying` names them.
std::vector<std::string> tracks_of(const std::string& n, int first, int last) {
  std::vector<std::string> tracks;
  for (int t = first; t <= last; ++t) tracks.push_back(n + std::to_string(t));
  return tracks;
}

// The server's answer: the microphone's section, then one sending section per receiving one, each
// carrying the named track ("a1": a's first, "a17": its seventeenth) or nothing ("").
std::string answer_carrying(const std::vector<std::string>& tracks) {
  std::string sdp = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=recvonly\r\n";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:" + std::to_string(i + 1) + "\r\n";
    if (!tracks[i].empty()) {
      const auto who = tracks[i].substr(0, tracks[i].find_first_of("0123456789"));
      sdp += "a=msid:PA_" + who + "|TR_" + tracks[i] + " TR_" + tracks[i] + "\r\n";
    }
    sdp += "a=sendonly\r\n";
  }
  return sdp;
}

using Step = std::function<void(Room&)>;

// An update as the room takes it: the sections of tracks no longer listed are free first.
Step update(const ParticipantInfo& info) {
  return [info](Room& r) {
    r.sections.stopped_sending(
        info.sid, info.state == ParticipantState::disconnected ? std::vector<std::string>{} : info.audio_tracks);
    r.roster.apply(info);
  };
}
Step offer(std::uint32_t added) {
  return [added](Room& r) {
    r.sections.added(added);
    r.sections.offer_sent();
  };
}
Step answer(const std::vector<std::string>& tracks) {
  return [tracks](Room& r) { r.sections.answered(answer_carrying(tracks)); };
}

// Three heard (a, b, c) and two past the bound (d, e).
std::vector<Step> full_room() {
  return {update(person("a")),       update(person("b")), update(person("c")),
          update(person("d")),       update(person("e")), offer(3),
          answer({"a1", "b1", "c1"})};
}

TEST(UnheardMarks, HoldStillWhileASectionChangesHandsAndCoverEveryTrack) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
    // The marks after each step.
    std::vector<std::vector<std::string>> marked;
  };
  const std::vector<std::string> d_e{"d", "e"};
  const std::vector<std::string> none{};
  const std::vector<Case> cases = {
      {"a heard one leaves: no mark moves until the server puts d on the freed section",
       {update(person("b", 1, ParticipantState::disconnected)), answer({"a1", "d1", "c1"})},
       {d_e, {"e"}}},
      {"a heard one unpublishes: the same", {update(person("b", 0)), answer({"a1", "d1", "c1"})}, {d_e, {"e"}}},
      {"a section freed and never filled: the marked stay marked",
       {update(person("b", 1, ParticipantState::disconnected)), answer({"a1", "", "c1"})},
       {d_e, d_e}},
      {"a marked one leaves or stops sending: its mark goes with it",
       {update(person("d", 1, ParticipantState::disconnected)), update(person("e", 0))},
       {{"e"}, none}},
      {"a heard one publishes a second track past the bound: marked, and unmarked once both are heard",
       {update(person("a", 2)), update(person("d", 1, ParticipantState::disconnected)),
        update(person("e", 1, ParticipantState::disconnected)), update(person("c", 0)), answer({"a1", "b1", "a2"})},
       {{"a", "d", "e"}, {"a", "e"}, {"a"}, {"a"}, none}},
      {"a second track unpublished: the first alone is all its sender sends",
       {update(person("a", 2)), update(person("a", 1))},
       {{"a", "d", "e"}, d_e}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r;
    for (const auto& step : full_room()) step(r);
    update_unheard_marks(r.roster, r.sections);
    ASSERT_EQ(r.marked(), d_e);
    ASSERT_EQ(c.steps.size(), c.marked.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i](r);
      update_unheard_marks(r.roster, r.sections);
      EXPECT_EQ(r.marked(), c.marked[i]) << "after step " << i + 1;
    }
  }
}

// A participant is kept with the ids of its first kMaxAudioTracks tracks only; it is marked all the
// same while fewer of its tracks are carried than it sends, in a room that hears `bound` at a time.
TEST(UnheardMarks, CountEveryTrackSentPastTheIdsKept) {
  constexpr int kKept = static_cast<int>(kMaxAudioTracks);
  constexpr int kSent = kKept + 4;
  struct Case {
    std::string what;
    std::uint32_t bound;
    std::vector<Step> steps;
    std::vector<std::vector<std::string>> marked;  // after each step
  };
  const std::vector<std::string> a{"a"};
  const std::vector<std::string> none{};
  const auto carrying_kept =
      std::vector<Step>{update(person("a", kSent)), offer(kKept), answer(tracks_of("a", 1, kKept))};
  auto then = [&](std::vector<Step> more) {
    auto steps = carrying_kept;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  const std::vector<Case> cases = {
      {"20 sent and 16 carried, the room full: marked once the sections on their way are answered",
       kKept,
       carrying_kept,
       {none, none, a}},
      {"all 20 carried, the last four on a later offer: never marked",
       kSent,
       {update(person("a", kSent)), offer(kKept), answer(tracks_of("a", 1, kKept)), offer(4),
        answer(tracks_of("a", 1, kSent))},
       {none, none, none, none, none}},
      {"tracks unpublished down to the 16 carried: the mark goes then, not before",
       kKept,
       then({update(person("a", kSent - 1)), update(person("a", kKept))}),
       {none, none, a, a, none}},
      {"one of the first 16 unpublished and the 17th carried in its place: marked until as many are carried as sent",
       kKept,
       then({update(sending("a", 2, kSent)), answer([] {
               auto moved = tracks_of("a", 2, kKept);
               moved.insert(moved.begin(), "a" + std::to_string(kKept + 1));
               return moved;
             }()),
             update(sending("a", 2, kKept + 1))}),
       {none, none, a, a, a, none}},
      {"16 sent and carried, then a 17th that only the count holds: marked, and unmarked when it ends",
       kKept,
       {update(person("a", kKept)), offer(kKept), answer(tracks_of("a", 1, kKept)), update(person("a", kKept + 1)),
        update(person("a", kKept))},
       {none, none, none, a, none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r(c.bound);
    ASSERT_EQ(c.steps.size(), c.marked.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i](r);
      update_unheard_marks(r.roster, r.sections);
      EXPECT_EQ(r.marked(), c.marked[i]) << "after step " << i + 1;
    }
  }
}

// What a participant can make the room keep stays bounded however many tracks it lists, and the
// count of them is whole.
TEST(UnheardMarks, AThousandTracksKeepSixteenIdsAndTheirCount) {
  Room r(kMaxAudioTracks);
  for (const auto& step :
       std::vector<Step>{update(person("a", 1000)), offer(kMaxAudioTracks), answer(tracks_of("a", 1, kMaxAudioTracks))})
    step(r);
  EXPECT_TRUE(update_unheard_marks(r.roster, r.sections));
  std::vector<RoomParticipant> all;
  r.roster.append_to(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].audio_tracks.size(), kMaxAudioTracks);
  EXPECT_EQ(all[0].audio_tracks.back(), "TR_a16");
  EXPECT_EQ(all[0].audio_tracks_sent, 1000u);
  EXPECT_TRUE(all[0].unheard);
}

// Below the bound, or with a section on its way, a sender not yet carried is being negotiated, not
// left out: its tile says nothing.
TEST(UnheardMarks, ASenderWhoseSectionIsComingIsNotMarked) {
  Room r;
  for (const auto& step : std::vector<Step>{update(person("a")), update(person("b")), offer(2)}) step(r);
  EXPECT_FALSE(update_unheard_marks(r.roster, r.sections));
  EXPECT_EQ(r.marked(), std::vector<std::string>{});
  answer({"a1", "b1"})(r);
  update(person("c"))(r);
  EXPECT_FALSE(update_unheard_marks(r.roster, r.sections));  // one more section may still be added
  offer(1)(r);
  answer({"a1", "b1", ""})(r);  // added, but the server has put nothing there yet
  EXPECT_FALSE(update_unheard_marks(r.roster, r.sections));
  update(person("d"))(r);
  answer({"a1", "b1", "d1"})(r);  // the server put d there: c is left out
  EXPECT_TRUE(update_unheard_marks(r.roster, r.sections));
  EXPECT_EQ(r.marked(), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace tarvo::platform::voice
