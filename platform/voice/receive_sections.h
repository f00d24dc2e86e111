#pragma once

// The room's receiving sections as the room counts them: how many the peer has, which of them carry
// whose track, and so how many a server may still put a track on. A section, once added, stays in the
// peer for the rest of the room (webrtcbin removes none), so the count of sections only grows, within
// the room's bound; what keeps a room whose people come and go audible is that a section whose
// sender left is free for the next track again.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvo::platform::voice {

class ReceiveSections {
 public:
  explicit ReceiveSections(std::uint32_t bound) : bound_(bound) {}

  void clear();
  // How many new sections answer a server that lacks `wanted` of them: what the free ones do not
  // cover, within the bound.
  [[nodiscard]] std::uint32_t to_add(std::uint32_t wanted) const;
  // Sections asked for, on their way to the server with the next offer.
  void added(std::uint32_t count);
  // An offer went out with every section on the way.
  void offer_sent() { in_offer_ = pending_; }
  // No offer could be made: its sections wait for the next.
  void offer_failed() { in_offer_ = 0; }
  // The server's answer to our offer: what that offer carried is negotiated now, and the answer
  // says which sections carry whose track.
  void answered(std::string_view sdp);
  // A server offer says the same of the sections it names.
  void offered(std::string_view sdp) { read_carriers(sdp); }
  // A participant who left, or unpublished some of its audio, sends only `still_sending` (none when
  // it left): the sections its other tracks had are free for the next track. A track it publishes
  // later has an id of its own, so a section the server puts that one on counts as carrying again.
  void stopped_sending(const std::string& participant_sid, const std::vector<std::string>& still_sending = {});

  [[nodiscard]] std::uint32_t total() const { return total_; }
  // Sections a server may put a track on: those on their way, and those negotiated that carry
  // nothing (a sender left, or none was put there yet).
  [[nodiscard]] std::uint32_t free() const;
  // At the bound with no section free: a track that has none now cannot be received.
  [[nodiscard]] bool full() const { return total_ >= bound_ && free() == 0; }
  [[nodiscard]] bool carries(const std::string& participant_sid) const;
  // How many sections carry a track of each participant now, by participant id.
  [[nodiscard]] std::unordered_map<std::string, std::size_t> carried_per_participant() const;

 private:
  void read_carriers(std::string_view sdp);

  std::uint32_t bound_;
  std::uint32_t total_ = 0;     // sections in the peer
  std::uint32_t pending_ = 0;   // of them, on their way and not yet answered
  std::uint32_t in_offer_ = 0;  // of those, in the offer that waits for its answer
  // Negotiated sections that carry a track, by mid: the track's stream ("PA_…|TR_…"). Sections turned
  // inactive can never carry one again (webrtcbin cannot turn a negotiated section to another direction).
  std::unordered_map<std::string, std::string> carrier_by_mid_;
  std::unordered_set<std::string> inactive_mids_;
  // Streams of tracks that ended (their sender left or unpublished) while a section still named
  // them: the server may name them on it until it puts another track there, and the section is free
  // all the same.
  std::unordered_set<std::string> ended_;
};

}  // namespace tarvo::platform::voice
