#pragma once

// Which participants' tiles say that not all of their audio is heard. A mark comes when a
// participant sends a track the room has no section left for, and it goes only once every track
// of theirs is carried (or they stop sending it): a section that a leave frees for a moment, on its
// way to one of the marked, moves no other mark, so the tiles of a crowded room hold still.

#include "platform/voice/receive_sections.h"
#include "platform/voice/room_roster.h"

namespace tarvo::platform::voice {

// Brings every mark in `roster` up to what `sections` carry; true when a mark changed.
bool update_unheard_marks(RoomRoster& roster, const ReceiveSections& sections);

}  // namespace tarvo::platform::voice
