#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/pictures/addresses.h"
#include "src/pictures/bytes_budget.h"

namespace tarvo::pictures {

// Where the host reads pictures from others, on one thread of its own. Each picture is read once: reads
// that do not fit (a few per server at once, a bound on connections, the bytes' budget) wait in the order
// asked rather than fail. A read ends for lack of progress, never for the time a screen of pictures takes to
// share a slow link, and its bytes are held in the budget as they arrive. Every redirect's target is
// checked as the first address was.
class PictureReads {
 public:
  struct Limits {
    // Bytes held at once by every read and decode together: eight pictures at the cap.
    std::uint64_t bytes_in_flight = 64ULL * 1024 * 1024;
    long connect_seconds = kPictureConnectSeconds;
    // A read fails when fewer than `low_speed_bytes` a second arrive for `low_speed_seconds`. A 1 MB icon
    // that shares a 1 MB/s link with the five others of its server and with other servers' reads still
    // moves at tens of kilobytes a second, far above; a link that has stalled, or a server that never
    // answers, is given up within the quarter minute. There is no limit on a read's whole time: one that
    // moves arrives, however long the screen takes.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 15;
    // Reads of one server at once, as a browser makes them: one server cannot take every read.
    std::size_t per_server = 6;
    // Connections open at once: far more than a screen needs at a time, a bound on the host's file handles.
    std::size_t open_at_once = 48;
    // Reads waiting for their turn, each holding little more than its address.
    std::size_t waiting = 4096;
  };
  using Done = std::function<void(PictureOutcome<HeldBytes>)>;

  PictureReads() : PictureReads(Limits{}) {}
  explicit PictureReads(Limits limits);
  PictureReads(const PictureReads&) = delete;
  PictureReads& operator=(const PictureReads&) = delete;
  // Reads still open or waiting end with a passing failure.
  ~PictureReads();

  // Reads the address in its turn; `done` runs on the reads' thread with the body, its bytes held in the
  // budget, or why there is none. It must not wait. False, and `done` never runs, when as many wait as may.
  [[nodiscard]] bool read(std::string url, Done done);

  // The budget the reads' bytes are held in; the decodes hold them on in it.
  [[nodiscard]] const std::shared_ptr<BytesInFlight>& budget() const { return budget_; }

  struct Transfer;
  struct Waker;

 private:
  void run();

  const Limits limits_;
  std::shared_ptr<BytesInFlight> budget_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  std::size_t admitted_ = 0;  // waiting and open
  bool stopping_ = false;
  void* multi_ = nullptr;
  std::shared_ptr<Waker> waker_;
  std::thread thread_;
};

// The passing failure of a picture the host has no room to even wait for.
inline constexpr const char* kTooBusyText = "the host is reading too many pictures at once; try again later";

}  // namespace tarvo::pictures
