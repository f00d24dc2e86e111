#include "platform/voice/unheard_marks.h"

#include <algorithm>

namespace tarvo::platform::voice {

bool stays_or_becomes_unheard(const RoomParticipant& participant,
                              const std::unordered_set<std::string>& carried_tracks, bool room_full) {
  const bool all_heard = std::ranges::all_of(participant.audio_tracks,
                                             [&](const std::string& track) { return carried_tracks.contains(track); });
  if (all_heard) return false;
  // Not yet carried while a section is free or on its way is a track being negotiated, not one
  // past the room's bound: it is marked only once nothing is left for it.
  return participant.unheard || room_full;
}

bool update_unheard_marks(RoomRoster& roster, const ReceiveSections& sections) {
  const auto carried = sections.carried_tracks();
  const bool full = sections.full();
  return roster.mark_unheard(
      [&](const RoomParticipant& participant) { return stays_or_becomes_unheard(participant, carried, full); });
}

}  // namespace tarvo::platform::voice
