#pragma once

// The voice room's socket and peer as tests stand them in: every call accepted and ignored, no
// offer made, no microphone opened. A test derives and overrides only what it watches.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/voice/voice_room.h"

namespace tarvo::testing {

class StubSignalSocket : public platform::voice::SignalSocket {
 public:
  void send(std::string) override {}
  void close() override {}
};

class StubMediaPeer : public platform::voice::MediaPeer {
 public:
  void create_offer(std::function<void(std::string)>) override {}
  void use_ice(const platform::voice::IceSettings&) override {}
  void apply_answer(const std::string&) override {}
  void add_receive_sections(std::uint32_t, std::function<void(std::string)>) override {}
  void answer_offer(const std::string&, std::function<void(std::string)>) override {}
  void add_remote_candidate(std::uint32_t, const std::string&) override {}
  bool start_microphone(const std::string&) override { return false; }
  bool switch_input(const std::string&) override { return false; }
  void set_microphone_live(bool) override {}
  [[nodiscard]] std::string microphone_track_id() const override { return "TR_mic"; }
  void close() override {}
};

}  // namespace tarvo::testing
