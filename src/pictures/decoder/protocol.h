#pragma once

// How the host and the picture decoder speak. The host starts the decoder with the limits of one picture,
//   tarvo-picture-decoder <memory bytes> <cpu seconds>
// an empty environment and one descriptor besides /dev/null: standard input is its end of a sequenced-packet
// socket. The decoder loads its libraries, seals itself, and then waits on that socket for pictures, one at a
// time, each a request with two descriptors:
//   "decode <box width> <box height>"
// The first descriptor is the read end of a pipe with the picture's original bytes, closed at their end; the
// second the write end of a pipe for the answer, which the decoder writes and closes:
//   "copy <type> <width> <height> <frames>\n" <bytes of the copy, to the end>
//   "refused <why, plain English>\n"
// Then it says on the socket that it is done, with the CPU time the picture took:
//   "ended 0 <CPU microseconds>"
// A decoder that dies on a picture says nothing more: the host reads how it ended from its exit status.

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

// One picture asked of a decoder.
struct DecodeRequest {
  Box box;
};

// How a picture's decode ended: said by the decoder when it is done, or read by the host from a decoder that
// died on the picture.
struct DecodeEnding {
  bool started = true;  // false: the picture never reached the decoder, and `status` is the error number
  int status = 0;       // as waitpid gives it
  std::uint64_t cpu_microseconds = 0;
};

[[nodiscard]] std::string request_message(const DecodeRequest& request);
// Nothing for a message that is not a request, or one outside the bounds a decoder accepts.
[[nodiscard]] std::optional<DecodeRequest> read_request(std::string_view message);

[[nodiscard]] std::string ending_message(const DecodeEnding& ending);
[[nodiscard]] std::optional<DecodeEnding> read_ending(std::string_view message);

// The decoder's answer: the copy, or the refusal's reason on one line.
[[nodiscard]] std::string answer_text(const std::expected<Copy, std::string>& answer);
// The answer as the host takes it: the copy, the decoder's refusal, or a refusal for an answer it cannot read.
[[nodiscard]] PictureOutcome<Copy> read_answer(std::string_view answer);

}  // namespace tarvo::pictures
