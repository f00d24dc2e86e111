#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/task_runtime.h"
#include "src/pictures/bytes_budget.h"
#include "src/pictures/decoder_pool.h"

namespace tarvo::pictures {

// Where pictures wait for a decoder: a few decoders at once (one a core, at most four), a bounded queue
// behind them, each picture's bytes held in the budget until its decoder has answered.
class PictureDecodes {
 public:
  static constexpr std::size_t kWaiting = 64;
  // One decoder a core, at most four: a decoder is one thread.
  [[nodiscard]] static std::size_t default_at_once();

  using Done = std::function<void(PictureOutcome<Copy>)>;
  // Gives the picture's bytes when its turn comes, held in the budget, or why there are none.
  using Bytes = std::function<PictureOutcome<HeldBytes>()>;

  explicit PictureDecodes(DecoderSettings settings, std::size_t at_once = default_at_once(),
                          std::size_t waiting = kWaiting);
  PictureDecodes(const PictureDecodes&) = delete;
  PictureDecodes& operator=(const PictureDecodes&) = delete;
  // Decoders still running are ended, and pictures still waiting answered as passing: a program that closes
  // waits for none of them.
  ~PictureDecodes();

  // Queues the picture; `done` runs on a decode's own thread with the copy or why there is none. False, and
  // `done` never runs, when as many wait as may.
  [[nodiscard]] bool decode(Bytes bytes, Box box, Done done);

 private:
  const DecoderSettings settings_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t admitted_ = 0;  // decoding and waiting
  bool closing_ = false;
  // Started at the first picture, as many as decode at once by default.
  DecoderPool decoders_{settings_, default_at_once()};
  // Last, so its workers are joined before what they touch goes.
  platform::TaskRuntime workers_;
};

}  // namespace tarvo::pictures
