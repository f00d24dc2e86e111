#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/task_runtime.h"

namespace tarvo::pictures {

// Where the host's picture reads run: on workers of their own, two at once, so that reads of
// addresses that answer slowly or never hold up no other command. The page reads two at once
// itself; a page that asks for more finds a few waiting their turn and the rest refused at once,
// so what it asked for costs nothing for long.
class PictureReads {
 public:
  static constexpr std::size_t kAtOnce = 2;
  static constexpr std::size_t kWaiting = 32;

  explicit PictureReads(std::size_t at_once = kAtOnce, std::size_t waiting = kWaiting);
  PictureReads(const PictureReads&) = delete;
  PictureReads& operator=(const PictureReads&) = delete;

  // Starts the read, or queues it behind those running; false (the read dropped unrun) when as many
  // wait as may.
  [[nodiscard]] bool queue(std::function<void()> read);

 private:
  std::size_t limit_;
  std::mutex mutex_;
  std::size_t admitted_ = 0;  // running and waiting
  // Last, so its workers are joined before what they touch goes.
  platform::TaskRuntime workers_;
};

// The refusal of a read when as many wait as may.
inline constexpr const char* kTooManyReadsText = "too many pictures are waiting to be read; this one is not read";

}  // namespace tarvo::pictures
