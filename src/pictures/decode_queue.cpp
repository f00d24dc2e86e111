#include "src/pictures/decode_queue.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tarvo::pictures {

std::size_t PictureDecodes::default_at_once() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

PictureDecodes::PictureDecodes(DecoderSettings settings, std::size_t at_once, std::size_t waiting)
    : settings_(std::move(settings)), limit_(at_once + waiting), workers_(at_once) {}

PictureDecodes::~PictureDecodes() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  decoders_.end_all();
}

bool PictureDecodes::decode(Bytes bytes, Box box, Done done) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (admitted_ >= limit_) return false;
    ++admitted_;
  }
  workers_.spawn([this, bytes = std::move(bytes), box, done = std::move(done)] {
    // Counted out however the decode ends, a throw included.
    struct Counted {
      PictureDecodes* decodes;
      ~Counted() {
        std::lock_guard<std::mutex> hold(decodes->mutex_);
        --decodes->admitted_;
      }
    } counted{this};
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (closing_) return done(passing("the program is closing"));
    }
    auto held = bytes();
    if (!held) return done(std::unexpected(std::move(held.error())));
    auto copy = decoders_.decode(held->bytes(), box);
    *held = HeldBytes();  // the original bytes go before the answer is built
    done(std::move(copy));
  });
  return true;
}

}  // namespace tarvo::pictures
