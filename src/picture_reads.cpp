/*
 * Admits reads up to a fixed total, counting each under the lock before a worker gets it.
 */
#include "src/picture_reads.h"

#include <utility>

namespace tarvo::pictures {

PictureReads::PictureReads(std::size_t at_once, std::size_t waiting) : limit_(at_once + waiting), workers_(at_once) {}

bool PictureReads::queue(std::function<void()> read) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // With the defaults the limit is 2 + 32 = 34, so a 35th read is refused until one ends.
    if (admitted_ >= limit_) return false;
    ++admitted_;
  }
  workers_.spawn([this, read = std::move(read)] {
    // Counted out however the read ends, a throw included.
    struct Done {
      PictureReads* reads;
      ~Done() {
        std::lock_guard<std::mutex> hold(reads->mutex_);
        --reads->admitted_;
      }
    } done{this};
    read();
  });
  return true;
}

}  // namespace tarvo::pictures
