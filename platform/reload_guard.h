#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tarvo::platform {

// Whether a page whose process ended may be loaded again: a page that takes its process down
// each time it loads must not keep the window busy reloading it for ever.
class ReloadGuard {
 public:
  using Clock = std::chrono::steady_clock;

  ReloadGuard(std::size_t most = 3, Clock::duration window = std::chrono::minutes(1)) : most_(most), window_(window) {}

  // Counts a reload at `now` and says whether it may go ahead: at most `most` within any `window`.
  [[nodiscard]] bool allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= most_) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  std::size_t most_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace tarvo::platform
