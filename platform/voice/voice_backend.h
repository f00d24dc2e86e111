#pragma once

// What the voice facility needs from the media stack: the room's services and the list of
// audio inputs. The GStreamer stack supplies them in the program; tests give fakes.

#include <functional>
#include <string>
#include <vector>

#include "platform/voice/voice_room.h"

namespace tarvo::platform::voice {

struct AudioInput {
  std::string device_id;
  std::string label;
};

struct VoiceBackend {
  RoomServices services;
  std::function<std::vector<AudioInput>()> list_inputs;
};

}  // namespace tarvo::platform::voice
