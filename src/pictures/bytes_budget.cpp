#include "src/pictures/bytes_budget.h"

#include <algorithm>
#include <utility>

namespace tarvo::pictures {

bool BytesInFlight::take(std::uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count > limit_ - held_) return false;
  held_ += count;
  return true;
}

void BytesInFlight::give_back(std::uint64_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  held_ -= std::min(count, held_);
}

std::uint64_t BytesInFlight::held() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return held_;
}

HeldBytes::HeldBytes(HeldBytes&& other) noexcept
    : budget_(std::move(other.budget_)), share_(std::exchange(other.share_, 0)), bytes_(std::move(other.bytes_)) {}

HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    share_ = std::exchange(other.share_, 0);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

bool HeldBytes::reserve(std::uint64_t total) {
  if (total <= share_) return true;
  if (!budget_ || !budget_->take(total - share_)) return false;
  share_ = total;
  return true;
}

void HeldBytes::release() {
  if (budget_ && share_ > 0) budget_->give_back(share_);
  share_ = 0;
  std::string().swap(bytes_);
}

}  // namespace tarvo::pictures
