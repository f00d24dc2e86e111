#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/task_runtime.h"
#include "src/pictures/bytes_budget.h"
#include "src/pictures/decoder_pool.h"

namespace tarvo::pictures {

// Where pictures wait for a decoder: a few decoders at once (one a core, at most four), and behind them the
// pictures of each server in the order asked, the servers taking turns, so that one server's pictures cannot
// hold every decoder. A waiting picture's bytes stay held in the budget until its decoder has answered, so
// what waits is bounded by the budget as well as by count.
class PictureDecodes {
 public:
  static constexpr std::size_t kWaiting = 4096;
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

  // Queues the picture behind the others of its server (any name that tells the sources apart); `done` runs
  // on a decode's own thread with the copy or why there is none. False, and `done` never runs, when as many
  // wait as may.
  [[nodiscard]] bool decode(std::string server, Bytes bytes, Box box, Done done);

 private:
  struct Waiting {
    Bytes bytes;
    Box box;
    Done done;
  };
  // The next picture to decode: the first of the server after the one served last.
  Waiting next();

  const DecoderSettings settings_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Waiting>> waiting_;
  std::string served_last_;
  std::size_t admitted_ = 0;  // decoding and waiting
  bool closing_ = false;
  // As many as decode at once: one started with the queue, the rest at the first picture.
  DecoderPool decoders_;
  // Last, so its workers are joined before what they touch goes.
  platform::TaskRuntime workers_;
};

}  // namespace tarvo::pictures
