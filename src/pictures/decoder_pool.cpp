#include "src/pictures/decoder_pool.h"

#include <algorithm>
#include <utility>

namespace tarvo::pictures {

DecoderPool::DecoderPool(DecoderSettings settings, std::size_t ahead)
    : settings_(std::move(settings)), ahead_(std::max<std::size_t>(ahead, 1)) {
  // One at once: starting it costs this thread a process start (a millisecond), and the decoder loads its
  // libraries on its own, so the first picture finds it ready. A decoder that cannot start now is started
  // at the first picture instead.
  start_spare();
}

DecoderPool::~DecoderPool() { end_all(); }

void DecoderPool::end_all() {
  running_.end_all();
  std::vector<Decoder> idle;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    idle.swap(idle_);
  }
  // Each is reaped as it goes, outside the lock.
}

std::expected<DecoderPool::Decoder, PictureFailure> DecoderPool::take() {
  bool start_ahead = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    start_ahead = !std::exchange(started_ahead_, true);
    if (!start_ahead && !idle_.empty()) {
      Decoder decoder = std::move(idle_.back());
      idle_.pop_back();
      return decoder;
    }
  }
  // The others load their libraries while the first picture decodes: they are ready when the next ones come.
  if (start_ahead)
    for (std::size_t i = 1; i < ahead_; ++i) start_spare();
  {
    // The oldest, the one most likely to have loaded its libraries by now.
    std::lock_guard<std::mutex> hold(mutex_);
    if (!idle_.empty()) {
      Decoder decoder = std::move(idle_.front());
      idle_.erase(idle_.begin());
      return decoder;
    }
  }
  return StartedDecoder::start(settings_, running_);
}

void DecoderPool::give_back(Decoder decoder) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!running_.closing()) idle_.push_back(std::move(decoder));
}

void DecoderPool::start_spare() {
  auto decoder = StartedDecoder::start(settings_, running_);
  if (decoder) give_back(std::move(*decoder));
}

PictureOutcome<Copy> DecoderPool::decode(std::string_view bytes, Box box) {
  // A decoder that had gone before the picture reached it saw nothing of it: one more, fresh, may try.
  for (int attempt = 0;; ++attempt) {
    if (running_.closing()) return passing("the program is closing");
    auto decoder = take();
    if (!decoder) return std::unexpected(std::move(decoder.error()));
    try {
      auto run = (*decoder)->decode(bytes, box);
      if (!run.decoder_lost) {
        give_back(std::move(*decoder));
        return std::move(run.outcome);
      }
      decoder->reset();
      if (!running_.closing()) start_spare();
      if (run.picture_unseen && attempt == 0) continue;
      return std::move(run.outcome);
    } catch (const std::exception& error) {
      // The decoder goes with whatever it was doing (ended and reaped), and the page has its answer.
      decoder->reset();
      return passing(std::string("the host failed while decoding the picture: ") + error.what());
    } catch (...) {
      decoder->reset();
      return passing("the host failed while decoding the picture");
    }
  }
}

}  // namespace tarvo::pictures
