#include "platform/voice/unheard_marks.h"

namespace tarvo::platform::voice {

namespace {

// Whether `participant` is marked from now on, given its mark until now and how many sections carry
// its tracks.
bool stays_or_becomes_unheard(const RoomParticipant& participant, std::size_t carried, bool room_full) {
  // Sections of tracks that ended are free the moment the server's update says so, so what still
  // carries this participant carries tracks it sends now.
  if (carried >= participant.audio_tracks_sent) return false;
  // Not yet carried while a section is free or on its way is a track being negotiated, not one
  // past the room's bound: it is marked only once nothing is left for it.
  return participant.unheard || room_full;
}

}  // namespace

bool update_unheard_marks(RoomRoster& roster, const ReceiveSections& sections) {
  const auto carried = sections.carried_per_participant();
  const bool full = sections.full();
  return roster.mark_unheard([&](const RoomParticipant& participant) {
    const auto found = carried.find(participant.sid);
    return stays_or_becomes_unheard(participant, found == carried.end() ? 0 : found->second, full);
  });
}

}  // namespace tarvo::platform::voice
