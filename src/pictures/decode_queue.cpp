#include "src/pictures/decode_queue.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tarvo::pictures {

std::size_t PictureDecodes::default_at_once() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

PictureDecodes::PictureDecodes(DecoderSettings settings, std::size_t at_once, std::size_t waiting)
    : settings_(std::move(settings)), limit_(at_once + waiting), decoders_(settings_, at_once), workers_(at_once) {}

PictureDecodes::~PictureDecodes() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  decoders_.end_all();
}

PictureDecodes::Waiting PictureDecodes::next() {
  auto server = waiting_.upper_bound(served_last_);
  if (server == waiting_.end()) server = waiting_.begin();
  Waiting picture = std::move(server->second.front());
  server->second.pop_front();
  served_last_ = server->first;
  if (server->second.empty()) waiting_.erase(server);
  return picture;
}

bool PictureDecodes::decode(std::string server, Bytes bytes, Box box, Done done) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (admitted_ >= limit_) return false;
    ++admitted_;
    waiting_[std::move(server)].push_back(Waiting{std::move(bytes), box, std::move(done)});
  }
  // Each task decodes one picture, whichever is next when a decoder is free: not the one it was queued for.
  workers_.spawn([this] {
    Waiting picture;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      picture = next();
    }
    // Counted out however the decode ends, a throw included.
    struct Counted {
      PictureDecodes* decodes;
      ~Counted() {
        std::lock_guard<std::mutex> hold(decodes->mutex_);
        --decodes->admitted_;
      }
    } counted{this};
    const Box box = picture.box;
    auto done = std::move(picture.done);
    bool closing = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closing = closing_;
    }
    if (closing) {
      picture = Waiting{};  // the bytes go before the answer
      return done(passing("the program is closing"));
    }
    auto held = picture.bytes();
    picture.bytes = nullptr;
    if (!held) return done(std::unexpected(std::move(held.error())));
    auto copy = decoders_.decode(held->bytes(), box);
    *held = HeldBytes();  // the original bytes go before the answer is built
    done(std::move(copy));
  });
  return true;
}

}  // namespace tarvo::pictures
