#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "src/pictures/decoder/protocol.h"
#include "src/pictures/addresses.h"

namespace tarvo::pictures {

// How the host runs its picture decoder. The limits were chosen from what decodes cost (the figures are in
// the report of the change that made them): a started decoder holds some 20 MB of data, a 64-megapixel JPEG
// shrunk on load some 60 MB more, a 8192 x 8192 PNG read line by line far less; an interlaced PNG that large
// must be held whole and is refused.
struct DecoderSettings {
  std::filesystem::path program;               // the decoder executable
  std::uint64_t memory_bytes = 384ULL << 20;   // heap and private mappings of one decoder
  unsigned cpu_seconds = 10;                   // of the decoder's own CPU time
  std::chrono::milliseconds wall{20'000};      // from start to answer, however it spends it
  std::uint64_t max_copy_bytes = 64ULL << 20;  // a copy larger than this is refused
};

// The decoder beside the running executable.
[[nodiscard]] std::filesystem::path decoder_beside_executable();

// The decoders running, so that a program that closes ends them rather than waiting for their answers.
class RunningDecoders {
 public:
  // False once closing: the caller ends the decoder it started.
  [[nodiscard]] bool add(pid_t pid);
  void remove(pid_t pid);
  // Ends every decoder running, and makes every later one end at once.
  void end_all();

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;
  bool closing_ = false;
};

// Runs one decoder over the picture: its copy, or why there is none. Any way the decoder fails (its
// refusal, a limit passed, death, silence past the wall time) is a refusal of this picture alone. Waits
// for the decoder: call it off the main thread.
[[nodiscard]] PictureOutcome<Copy> run_decoder(const DecoderSettings& settings, std::string_view bytes, Box box,
                                               RunningDecoders* running = nullptr);

}  // namespace tarvo::pictures
