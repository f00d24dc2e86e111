#pragma once

#include "platform/voice/voice_room.h"

namespace tarvo::platform::media {

// Opens the signalling WebSocket with libsoup 3 on the default main context. Every report comes
// later from the event loop; a refused upgrade or an unreachable server reads as closed. The
// address, which holds the access token, is never written anywhere.
[[nodiscard]] voice::SignalOpener soup_signal_opener();

}  // namespace tarvo::platform::media
