#pragma once

// How the host and the picture decoder speak. The host starts the decoder with no arguments, an empty
// environment and one descriptor besides /dev/null: standard input is its end of a sequenced-packet socket.
// The decoder loads its libraries, seals itself, and then waits on that socket for pictures, one at a time:
//   request, with two descriptors:  "decode <box width> <box height> <memory bytes> <cpu seconds>"
// The first descriptor is the read end of a pipe with the picture's original bytes, closed at their end;
// the second the write end of a pipe for the answer. The decoder forks a child for the picture, which
// decodes it under the limits, sealed more strictly still, and writes its answer to the end of its pipe:
//   "copy <type> <width> <height> <frames>\n" <bytes of the copy, to the end>
//   "refused <why, plain English>\n"
// When the child has ended, the decoder says how, on the socket:
//   "ended <wait status> <CPU microseconds>"   or   "unstarted <error number>" when it could not fork.
// Anything else (no answer, a decoder that died or was killed) is the host's to name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/pictures/outcome.h"

namespace tarvo::pictures {

inline constexpr const char* kDecoderProgram = "tarvo-picture-decoder";

// The most bytes of a picture read, whatever its source: a large photo fits, an endless answer is cut here.
inline constexpr std::uint64_t kMaxPictureBytes = 8ULL * 1024 * 1024;
// The largest box a copy is made for, each side in device pixels.
inline constexpr int kMaxBoxSide = 4096;
// The longest message on the decoder's socket, descriptors aside.
inline constexpr std::size_t kMaxMessageBytes = 128;

// The box a copy must fit, in device pixels.
struct Box {
  int width = 0;
  int height = 0;
};

struct Copy {
  std::string type;  // "image/png" or "image/webp"
  int width = 0;
  int height = 0;  // of one frame
  int frames = 1;
  std::string bytes;
};

// One picture asked of a decoder, with what its child may spend on it.
struct DecodeRequest {
  Box box;
  std::uint64_t memory_bytes = 0;
  unsigned cpu_seconds = 0;
};

// How a picture's child ended, as the decoder saw it.
struct ChildEnding {
  bool started = true;  // false: the decoder could not fork, and `status` is the error number
  int status = 0;       // as waitpid gives it
  std::uint64_t cpu_microseconds = 0;
};

[[nodiscard]] std::string request_message(const DecodeRequest& request);
// Nothing for a message that is not a request, or one outside the bounds a decoder accepts.
[[nodiscard]] std::optional<DecodeRequest> read_request(std::string_view message);

[[nodiscard]] std::string ending_message(const ChildEnding& ending);
[[nodiscard]] std::optional<ChildEnding> read_ending(std::string_view message);

// The child's answer: the copy, or the refusal's reason on one line.
[[nodiscard]] std::string answer_text(const std::expected<Copy, std::string>& answer);
// The answer as the host takes it: the copy, the decoder's refusal, or a refusal for an answer it cannot read.
[[nodiscard]] PictureOutcome<Copy> read_answer(std::string_view answer);

}  // namespace tarvo::pictures
