#pragma once

#include <functional>

#include "platform/app_builder.h"
#include "platform/voice/voice_backend.h"
#include "src/pictures/decoder_process.h"

namespace tarvo::host {

// What the start routine puts into the builder before the configuration exists: the five
// facilities in their fixed order, then the voice room, the empty update state, the picture
// copies' reads and decoders (run as `decoder` says) and the own-command dispatcher. The program
// chooses the voice room's media (`make_voice_backend` runs on the first join), so the library links
// no media stack of its own.
void set_up_builder(platform::AppBuilder& builder, std::function<platform::voice::VoiceBackend()> make_voice_backend,
                    pictures::DecoderSettings decoder);

}  // namespace tarvo::host
