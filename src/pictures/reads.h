#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/pictures/bytes_budget.h"
#include "src/pictures/addresses.h"

namespace tarvo::pictures {

// Where the host reads pictures from others: every read at once on one thread of its own, each bounded by
// the time it may take and by the bytes all reads may hold together, so that a picture that arrives slowly
// holds back no other. Every redirect's target is checked as the first address was.
class PictureReads {
 public:
  struct Limits {
    // Bytes held at once by every read and decode together: eight pictures at the cap.
    std::uint64_t bytes_in_flight = 64ULL * 1024 * 1024;
    long connect_seconds = kPictureConnectSeconds;
    long total_seconds = kPictureTotalSeconds;
    // Connections open at once: far more than a page shows, a bound on the host's file handles.
    std::size_t open_at_once = 256;
  };
  using Done = std::function<void(PictureOutcome<HeldBytes>)>;

  PictureReads() : PictureReads(Limits{}) {}
  explicit PictureReads(Limits limits);
  PictureReads(const PictureReads&) = delete;
  PictureReads& operator=(const PictureReads&) = delete;
  // Reads still open end with a passing failure.
  ~PictureReads();

  // Reads the address; `done` runs on the reads' thread with the body, its bytes held in the budget, or why
  // there is none. It must not wait. False, and `done` never runs, when as many are open as may be.
  [[nodiscard]] bool read(std::string url, Done done);

  // The budget the reads' bytes are held in; the decodes hold them on in it.
  [[nodiscard]] const std::shared_ptr<BytesInFlight>& budget() const { return budget_; }

  struct Transfer;

 private:
  void run();

  const Limits limits_;
  std::shared_ptr<BytesInFlight> budget_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  std::size_t open_ = 0;
  bool stopping_ = false;
  void* multi_ = nullptr;
  std::thread thread_;
};

// The passing failure of a read that finds the budget spent.
inline constexpr const char* kTooBusyText = "the host is reading too many pictures at once; try again later";

}  // namespace tarvo::pictures
