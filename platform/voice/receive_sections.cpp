#include "platform/voice/receive_sections.h"

#include <algorithm>
#include <vector>

namespace tarvo::platform::voice {

namespace {

// One audio section of a server's SDP, as far as the count needs it.
struct AudioSection {
  std::string mid;
  std::string direction;  // the server's side of it; empty when none is written (send and receive)
  std::string stream;     // the stream id of its track; empty when it names none
};

std::string_view trimmed_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

std::vector<AudioSection> audio_sections(std::string_view sdp, std::size_t most) {
  std::vector<AudioSection> sections;
  bool in_audio = false;
  while (!sdp.empty()) {
    const auto end = sdp.find('\n');
    const auto line = trimmed_line(sdp.substr(0, end));
    sdp.remove_prefix(end == std::string_view::npos ? sdp.size() : end + 1);
    if (line.starts_with("m=")) {
      in_audio = line.starts_with("m=audio ");
      if (!in_audio) continue;
      if (sections.size() == most) break;
      sections.emplace_back();
      continue;
    }
    if (!in_audio) continue;
    auto& section = sections.back();
    if (line.starts_with("a=mid:")) {
      section.mid = line.substr(6);
    } else if (line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive" || line == "a=sendrecv") {
      section.direction = line.substr(2);
    } else if (line.starts_with("a=msid:")) {
      const auto value = line.substr(7);
      section.stream = value.substr(0, value.find(' '));
    }
  }
  return sections;
}

// The media server names a forwarded track's stream after its participant and the track
// ("PA_…|TR_…"); a stream without that form stands for a sender the room cannot name.
std::string participant_of(std::string_view stream) { return std::string(stream.substr(0, stream.find('|'))); }
std::string_view track_of(std::string_view stream) {
  const auto bar = stream.find('|');
  return bar == std::string_view::npos ? std::string_view{} : stream.substr(bar + 1);
}

}  // namespace

void ReceiveSections::clear() {
  total_ = 0;
  pending_ = 0;
  in_offer_ = 0;
  carrier_by_mid_.clear();
  inactive_mids_.clear();
  ended_.clear();
}

std::uint32_t ReceiveSections::free() const {
  const auto negotiated = total_ - pending_;
  const auto taken = carrier_by_mid_.size() + inactive_mids_.size();
  return pending_ + (taken >= negotiated ? 0 : static_cast<std::uint32_t>(negotiated - taken));
}

std::uint32_t ReceiveSections::to_add(std::uint32_t wanted) const {
  const auto covered = free();
  if (wanted <= covered) return 0;
  return std::min(wanted - covered, bound_ - std::min(bound_, total_));
}

void ReceiveSections::added(std::uint32_t count) {
  count = std::min(count, bound_ - std::min(bound_, total_));
  total_ += count;
  pending_ += count;
}

void ReceiveSections::answered(std::string_view sdp) {
  pending_ -= std::min(pending_, in_offer_);
  in_offer_ = 0;
  read_carriers(sdp);
}

void ReceiveSections::read_carriers(std::string_view sdp) {
  // The server's sending sections are the room's receiving ones; its receiving one is the microphone.
  // Each description names every section there is, so it replaces what an earlier one said; past
  // the sections a room keeps, it is not read.
  carrier_by_mid_.clear();
  inactive_mids_.clear();
  std::unordered_set<std::string> still_named;
  for (const auto& section : audio_sections(sdp, std::size_t{bound_} + 2)) {
    if (section.mid.empty() || section.direction == "recvonly") continue;
    if (section.direction == "inactive") {
      inactive_mids_.insert(section.mid);
      continue;
    }
    if (section.stream.empty()) continue;
    if (ended_.contains(section.stream)) {
      still_named.insert(section.stream);
      continue;
    }
    carrier_by_mid_[section.mid] = section.stream;
  }
  // An ended track no section names any more needs no remembering.
  std::erase_if(ended_, [&](const std::string& stream) { return !still_named.contains(stream); });
}

void ReceiveSections::stopped_sending(const std::string& participant_sid,
                                     const std::vector<std::string>& still_sending) {
  std::erase_if(carrier_by_mid_, [&](const auto& entry) {
    if (participant_of(entry.second) != participant_sid) return false;
    // A stream that names no track is known to have ended only once its sender sends nothing at all.
    const auto track = track_of(entry.second);
    if (track.empty() ? !still_sending.empty() : std::ranges::find(still_sending, track) != still_sending.end())
      return false;
    ended_.insert(entry.second);
    return true;
  });
}

bool ReceiveSections::carries(const std::string& participant_sid) const {
  return std::ranges::any_of(carrier_by_mid_,
                             [&](const auto& entry) { return participant_of(entry.second) == participant_sid; });
}

std::unordered_map<std::string, std::size_t> ReceiveSections::carried_per_participant() const {
  std::unordered_map<std::string, std::size_t> carried;
  for (const auto& [mid, stream] : carrier_by_mid_) ++carried[participant_of(stream)];
  return carried;
}

}  // namespace tarvo::platform::voice
