/*
 * Declares builders that each return one encoded server frame as a string of bytes, and a
 * base64url decoder. The bytes may include zeros, so callers must go by the string's size.
 */
#pragma once

// The media server's side of the signalling, for tests: the frames a server sends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/voice/signal_messages.h"

namespace tarvo::testing::voice_frames {

using namespace tarvo::platform::voice;

std::string join(const JoinResponse& join);
std::string answer(std::string_view sdp, std::uint32_t id);
std::string offer(std::string_view sdp, std::uint32_t id);
std::string trickle(std::string_view candidate_init, SignalTarget target);
std::string update(const std::vector<ParticipantInfo>& participants);
std::string track_published(std::string_view cid, std::string_view track_sid);
std::string speakers(const std::vector<SpeakerInfo>& speakers);
std::string media_sections(std::uint32_t audios, std::uint32_t videos);
std::string leave();
std::string pong(std::int64_t millis);
// Takes unpadded text; a character outside the URL-safe alphabet gives an empty string.
std::string base64url_decode(std::string_view text);

}  // namespace tarvo::testing::voice_frames
