#pragma once

// Who else is in a voice room, as far as the room keeps them: in the order it learned of them,
// found by id in constant time, and bounded whatever a server sends.

#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/voice/signal_messages.h"

namespace tarvo::platform::voice {

struct RoomParticipant {
  std::string sid;
  std::string identity;
  std::string name;
  bool speaking = false;
  // The ids of the first kMaxAudioTracks audio tracks it has published, and how many it has
  // published in all. Ids are a peer's text, so only so many are kept; the count is one number
  // whatever the peer sends, and it is what the mark compares the sections carrying it with: a
  // participant is heard in full only once as many carry it as it sends, not as many as are kept.
  std::vector<std::string> audio_tracks;
  std::size_t audio_tracks_sent = 0;
  // Some of its audio is not received: the room had no section left to take it.
  bool unheard = false;
};

inline constexpr std::size_t kMaxParticipants = 500;     // others listed, besides the user
inline constexpr std::size_t kMaxParticipantText = 256;  // bytes of a participant's id, identity or name
inline constexpr std::size_t kMaxAudioTracks = 16;       // a participant's audio tracks kept

// A name longer than a tile can show is cut, on a character boundary.
[[nodiscard]] std::string bounded_name(std::string_view name);

class RoomRoster {
 public:
  void clear();
  // Takes a participant the room does not know yet; false when it is known, past the bounds, or
  // the room is full.
  bool add(const ParticipantInfo& info);
  // Applies a server's word on one participant: gone, renamed, or new. True when the list changed.
  bool apply(const ParticipantInfo& info);
  // True when the participant is known and its speaking changed.
  bool mark_speaking(const std::string& sid, bool active);
  // Marks as unheard exactly those for whom `unheard` holds; true when a mark changed.
  bool mark_unheard(const std::function<bool(const RoomParticipant&)>& unheard);
  void append_to(std::vector<RoomParticipant>& out) const;

 private:
  std::list<RoomParticipant> others_;
  std::unordered_map<std::string, std::list<RoomParticipant>::iterator> by_sid_;
};

}  // namespace tarvo::platform::voice
