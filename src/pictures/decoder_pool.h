#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "src/pictures/decoder_process.h"

namespace tarvo::pictures {

// The host's picture decoders, started ahead of need so that a picture costs its decode and not a process
// start: one with the pool, the others at the first picture, as many as may decode at once; each decodes
// picture after picture. A decoder that goes (killed from outside, silent past the wall time) costs the picture it
// held, and another is started in its place at once. Thread-safe: the decode queue's workers call it.
class DecoderPool {
 public:
  explicit DecoderPool(DecoderSettings settings, std::size_t ahead = 1);
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;
  // Ends every decoder; waits for no picture.
  ~DecoderPool();

  // The picture's copy, or why there is none. Blocks for the decode: call it off the main thread. Never
  // throws: a failure of the host's own on the way is a passing one, and the decoder it held is ended.
  [[nodiscard]] PictureOutcome<Copy> decode(std::string_view bytes, Box box);

  // The program closes: every decoder ends now, a picture being decoded is answered as passing, and so is
  // every later one.
  void end_all();

 private:
  using Decoder = std::unique_ptr<StartedDecoder>;
  [[nodiscard]] std::expected<Decoder, PictureFailure> take();
  void give_back(Decoder decoder);
  // Starts one for the idle list, ahead of the next picture.
  void start_spare();

  const DecoderSettings settings_;
  const std::size_t ahead_;
  // Declared before the decoders, which remove themselves from it when they go.
  RunningDecoders running_;
  std::mutex mutex_;
  std::vector<Decoder> idle_;
  bool started_ahead_ = false;
};

}  // namespace tarvo::pictures
