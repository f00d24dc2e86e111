/*
 * Keeps the other participants of a room, with by_sid_ holding an iterator into others_ for each
 * sid. Updates come in through apply, which adds, changes or removes an entry, while the mark
 * functions set flags that apply leaves alone on a known participant. The functions that answer a
 * bool say whether the roster changed. Both containers must change together, and an iterator must
 * stay valid while other entries come and go.
 */
#include "platform/voice/room_roster.h"

#include <iterator>
#include <utility>

namespace tarvo::platform::voice {

namespace {

// An id or identity past the bound cannot be cut without two participants becoming one.
bool keepable(const ParticipantInfo& info) {
  return info.sid.size() <= kMaxParticipantText && info.identity.size() <= kMaxParticipantText;
}

std::vector<std::string> bounded_tracks(const std::vector<std::string>& tracks) {
  std::vector<std::string> kept;
  for (const auto& track : tracks) {
    if (kept.size() == kMaxAudioTracks) break;
    kept.push_back(track.substr(0, kMaxParticipantText));
  }
  return kept;
}

// Sets `field` and says whether that changed it.
bool take(std::string& field, std::string value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

}  // namespace

// A cut that would split a UTF-8 character moves back to its first byte: when the limit falls
// between the two bytes of "é", the whole "é" is dropped.
std::string bounded_name(std::string_view name) {
  if (name.size() <= kMaxParticipantText) return std::string(name);
  auto end = kMaxParticipantText;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void RoomRoster::clear() {
  others_.clear();
  by_sid_.clear();
}

bool RoomRoster::add(const ParticipantInfo& info) {
  if (others_.size() >= kMaxParticipants || !keepable(info) || by_sid_.contains(info.sid)) return false;
  // The track list is bounded, but the count beside it is the full number sent, so apply notices a
  // change past the bound too.
  others_.push_back({info.sid, info.identity, bounded_name(info.name), false, bounded_tracks(info.audio_tracks),
                     info.audio_tracks.size()});
  by_sid_.emplace(info.sid, std::prev(others_.end()));
  return true;
}

bool RoomRoster::apply(const ParticipantInfo& info) {
  const auto known = by_sid_.find(info.sid);
  if (info.state == ParticipantState::disconnected) {
    if (known == by_sid_.end()) return false;
    // The list entry goes first, because its iterator is read from the index entry erased next.
    others_.erase(known->second);
    by_sid_.erase(known);
    return true;
  }
  if (known == by_sid_.end()) return add(info);
  bool changed = false;
  // An oversized identity leaves the old one in place; the other fields are still updated.
  if (info.identity.size() <= kMaxParticipantText) changed = take(known->second->identity, info.identity);
  if (auto tracks = bounded_tracks(info.audio_tracks); tracks != known->second->audio_tracks) {
    known->second->audio_tracks = std::move(tracks);
    changed = true;
  }
  if (info.audio_tracks.size() != known->second->audio_tracks_sent) {
    known->second->audio_tracks_sent = info.audio_tracks.size();
    changed = true;
  }
  // take stands first so that the name is stored even when `changed` is already true; the other
  // way round, || would skip it.
  return take(known->second->name, bounded_name(info.name)) || changed;
}

bool RoomRoster::mark_speaking(const std::string& sid, bool active) {
  const auto known = by_sid_.find(sid);
  if (known == by_sid_.end() || known->second->speaking == active) return false;
  known->second->speaking = active;
  return true;
}

bool RoomRoster::mark_unheard(const std::function<bool(const RoomParticipant&)>& unheard) {
  bool changed = false;
  for (auto& participant : others_) {
    const bool now = unheard(participant);
    // Compared before the flag is overwritten, and without an early exit, so each participant gets
    // its new value.
    changed = changed || now != participant.unheard;
    participant.unheard = now;
  }
  return changed;
}

void RoomRoster::append_to(std::vector<RoomParticipant>& out) const {
  out.insert(out.end(), others_.begin(), others_.end());
}

}  // namespace tarvo::platform::voice
