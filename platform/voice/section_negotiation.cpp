#include "platform/voice/section_negotiation.h"

#include <utility>

#include "platform/voice/signal_messages.h"
#include "platform/voice/voice_room.h"

namespace tarvo::platform::voice {

namespace {

std::size_t section_count(std::string_view sdp) {
  std::size_t count = sdp.starts_with("m=") ? 1 : 0;
  for (auto at = sdp.find("\nm="); at != std::string_view::npos; at = sdp.find("\nm=", at + 1)) ++count;
  return count;
}

}  // namespace

SectionNegotiation::SectionNegotiation(std::uint32_t bound, std::function<void(std::string frame)> send)
    : bound_(bound), send_(std::move(send)), sections_(bound) {}

void SectionNegotiation::restart(std::uint32_t first_offer_id) {
  ++generation_;
  last_offer_id_ = first_offer_id;
  offer_outstanding_ = true;
  renegotiation_due_ = false;
  sections_due_ = 0;
  sections_.clear();
}

void SectionNegotiation::answered(MediaPeer& peer, std::string_view sdp) {
  offer_outstanding_ = false;
  sections_.answered(sdp);
  if (renegotiation_due_ && sections_due_ == 0 && sections_.free() == 0) renegotiation_due_ = false;
  if (renegotiation_due_) renegotiate(peer);
}

bool SectionNegotiation::offered(std::string_view sdp) {
  if (section_count(sdp) > std::size_t{bound_} + 2) return false;
  sections_.offered(sdp);
  return true;
}

// A voice room receives audio only: sections asked for video are not added. A server asks for what
// it lacks as it sees the connection, so sections on their way to it, or negotiated and free, count
// against the request: only the rest is added. Each section costs the peer memory and a thread for the
// rest of the room, so a room has at most `bound_` of them; a server that lacks more than is free then
// gets an offer with nothing added, to put its tracks on the free ones.
void SectionNegotiation::wanted(MediaPeer& peer, std::uint32_t audios) {
  if (audios == 0) return;
  const auto added = sections_.to_add(audios);
  sections_.added(added);
  sections_due_ += added;
  if (added == 0 && sections_.free() == 0) return;
  // A request that comes while an offer is out may name a track the server had not yet seen when it
  // answered: once the answer is in, the next offer lets it use what is still free.
  renegotiation_due_ = true;
  // One offer at a time: a request that comes while one is out waits for its answer.
  if (!offer_outstanding_) renegotiate(peer);
}

void SectionNegotiation::renegotiate(MediaPeer& peer) {
  const auto audios = std::exchange(sections_due_, 0);
  renegotiation_due_ = false;
  offer_outstanding_ = true;
  sections_.offer_sent();
  peer.add_receive_sections(audios, [this, generation = generation_](std::string sdp) {
    if (generation != generation_) return;
    if (sdp.empty()) {
      offer_outstanding_ = false;
      sections_.offer_failed();
      return;
    }
    send_(encode_offer(sdp, ++last_offer_id_));
  });
}

}  // namespace tarvo::platform::voice
