#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "src/pictures/decoder/protocol.h"
#include "src/pictures/outcome.h"

namespace tarvo::pictures {

// How the host runs its picture decoders. The limits hold for each picture and were chosen from what decodes
// cost: a started decoder holds some 20 MB of data, a 64-megapixel JPEG shrunk on load some 60 MB more, a
// 8192 x 8192 PNG read line by line far less; an interlaced PNG that large must be held whole and is refused.
struct DecoderSettings {
  std::filesystem::path program;               // the decoder executable
  std::uint64_t memory_bytes = 384ULL << 20;   // heap and private mappings of one picture's decode
  unsigned cpu_seconds = 10;                   // of CPU time one picture may take
  std::chrono::milliseconds wall{20'000};      // from asking to answer, however it is spent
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
  [[nodiscard]] bool closing();

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;
  bool closing_ = false;
};

// How a picture's decode ended, and the answer the decoder wrote, as the picture's outcome: the copy once the
// host has checked it, or why there is none. A kill the decoder did not earn (SIGKILL below its CPU time, as
// the out-of-memory killer sends) and a picture that could not reach it now are passing; a limit passed, a
// crash, a broken seal or an answer that fails the check refuse the picture.
[[nodiscard]] PictureOutcome<Copy> picture_outcome(const DecodeEnding& ending, std::string_view answer,
                                                   const DecoderSettings& settings, Box box);

// One started decoder, which decodes the pictures given to it one after another. Ended and reaped when dropped.
class StartedDecoder {
 public:
  // Starts the program; why not, when it cannot (passing when the system has no process or descriptor to
  // spare now).
  [[nodiscard]] static std::expected<std::unique_ptr<StartedDecoder>, PictureFailure> start(
      const DecoderSettings& settings, RunningDecoders& running);
  StartedDecoder(const StartedDecoder&) = delete;
  StartedDecoder& operator=(const StartedDecoder&) = delete;
  ~StartedDecoder();

  struct Run {
    PictureOutcome<Copy> outcome;
    bool decoder_lost = false;    // the decoder is gone or must go: it takes no more pictures
    bool picture_unseen = false;  // and it went before the picture was given to it
  };
  // One picture: waits for its answer, at most the wall time. Call it off the main thread.
  [[nodiscard]] Run decode(std::string_view bytes, Box box);

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  StartedDecoder(const DecoderSettings& settings, RunningDecoders& running, pid_t pid, int socket);
  // Why the decoder itself went, once it has been reaped.
  [[nodiscard]] PictureFailure why_lost();
  void end();

  const DecoderSettings& settings_;
  RunningDecoders& running_;
  pid_t pid_;
  int socket_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace tarvo::pictures
