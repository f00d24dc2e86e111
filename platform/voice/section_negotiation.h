#pragma once

// The room's side of negotiating receiving sections with the media server: what it asks the peer
// to add when the server lacks sections, when its offers go out (one at a time, and one more when
// a request came while an offer was out), and what the server's answers and offers say the
// sections carry.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/voice/receive_sections.h"

namespace tarvo::platform::voice {

class MediaPeer;

class SectionNegotiation {
 public:
  // `bound`: receiving sections the room keeps. `send` takes the offers this makes, as frames.
  SectionNegotiation(std::uint32_t bound, std::function<void(std::string frame)> send);

  // A join: its first offer (`first_offer_id`, no receiving section) is out; anything of an
  // earlier join is dropped.
  void restart(std::uint32_t first_offer_id);
  // The room is down: offers still being made are dropped.
  void stop() { ++generation_; }

  // The server's answer to the room's latest offer, applied to the peer already.
  void answered(MediaPeer& peer, std::string_view sdp);
  // A server offer; false when it would give the peer more sections than a room keeps (the
  // microphone's, the data channel and the receiving ones), so it is not to be answered.
  [[nodiscard]] bool offered(std::string_view sdp);
  // The server lacks `audios` receiving sections. Past the bound, with nothing free, nothing is
  // asked: the tracks that have no section go unheard for now.
  void wanted(MediaPeer& peer, std::uint32_t audios);
  // A participant sends only `still_sending` from now on (nothing when it left).
  void stopped_sending(const std::string& participant_sid, const std::vector<std::string>& still_sending) {
    sections_.stopped_sending(participant_sid, still_sending);
  }

  [[nodiscard]] const ReceiveSections& sections() const { return sections_; }

 private:
  void renegotiate(MediaPeer& peer);

  std::uint32_t bound_;
  std::function<void(std::string)> send_;
  ReceiveSections sections_;
  std::uint64_t generation_ = 0;  // offers made for an earlier join are dropped
  std::uint32_t last_offer_id_ = 0;
  bool offer_outstanding_ = false;  // an offer of ours waits for its answer
  bool renegotiation_due_ = false;  // the server asked for sections while an offer was out
  std::uint32_t sections_due_ = 0;  // to be added with the next offer
};

}  // namespace tarvo::platform::voice
