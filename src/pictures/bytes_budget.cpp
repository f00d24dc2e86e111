/*
 * Keeps count of a shared byte budget, with a queue for those who wait their turn. Room returned
 * through give_back goes to the waiters first, and then the listener is told. HeldBytes ties a
 * share of the budget to the bytes it covers and returns it on release. Callbacks run after the
 * mutex is dropped, since they may call back into the budget.
 */
#include "src/pictures/bytes_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvo::pictures {

bool BytesInFlight::take(std::uint64_t count, std::uint64_t keep_free) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (keep_free > 0 && !waiters_.empty()) return false;
  const std::uint64_t room = limit_ - held_;
  // The first test keeps the unsigned subtraction from wrapping. With a limit of 100, 70 held and
  // 20 to keep free, 10 more fit and 11 do not.
  if (room < keep_free || count > room - keep_free) return false;
  held_ += count;
  return true;
}

void BytesInFlight::give_back(std::uint64_t count) {
  std::vector<Granted> granted;
  std::shared_ptr<std::function<void()>> listener;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ -= std::min(count, held_);
    // In the order asked: the first waiter that does not fit keeps the rest behind it.
    while (!waiters_.empty() && waiters_.front().count <= limit_ - held_) {
      held_ += waiters_.front().count;
      waiting_ -= waiters_.front().count;
      granted.push_back(std::move(waiters_.front().granted));
      waiters_.pop_front();
    }
    // Copied under the lock, so on_given_back can replace the listener while this one still runs.
    listener = listener_;
  }
  for (auto& grant : granted) grant(true);
  if (listener && *listener) (*listener)();
}

bool BytesInFlight::take_in_turn(std::uint64_t count, Granted granted) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) return false;
    // A request that would fit still queues behind earlier waiters, which keeps the order.
    if (waiters_.empty() && count <= limit_ - held_) {
      held_ += count;
    } else {
      // More than the whole budget could never be granted: it waits for nothing.
      if (count > limit_ || count > waiting_limit_ - std::min(waiting_, waiting_limit_)) return false;
      waiting_ += count;
      waiters_.push_back(Waiter{count, std::move(granted)});
      return true;
    }
  }
  granted(true);
  return true;
}

void BytesInFlight::on_given_back(std::function<void()> listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  listener_ = listener ? std::make_shared<std::function<void()>>(std::move(listener)) : nullptr;
}

void BytesInFlight::close() {
  std::deque<Waiter> waiters;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    // Emptied under the lock, so a later give_back cannot grant a waiter that is being told false.
    waiters.swap(waiters_);
    waiting_ = 0;
  }
  for (auto& waiter : waiters) waiter.granted(false);
}

std::uint64_t BytesInFlight::held() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return held_;
}

std::uint64_t BytesInFlight::waiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

HeldBytes::HeldBytes(HeldBytes&& other) noexcept
    : budget_(std::move(other.budget_)), share_(std::exchange(other.share_, 0)), bytes_(std::move(other.bytes_)) {}

HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept {
  if (this != &other) {
    // Its own share goes back to the old budget before budget_ is replaced.
    release();
    budget_ = std::move(other.budget_);
    share_ = std::exchange(other.share_, 0);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

bool HeldBytes::reserve(std::uint64_t total, std::uint64_t keep_free) {
  if (total <= share_) return true;
  // Only the difference is taken: from 40 to 100 asks for 60, and a refusal leaves the share at
  // 40.
  if (!budget_ || !budget_->take(total - share_, keep_free)) return false;
  share_ = total;
  return true;
}

void HeldBytes::shrink_to(std::uint64_t total) {
  if (total >= share_) return;
  if (budget_) budget_->give_back(share_ - total);
  share_ = total;
}

void HeldBytes::release() {
  if (budget_ && share_ > 0) budget_->give_back(share_);
  share_ = 0;
  // Swapping with an empty string frees the memory, which clear() need not do.
  std::string().swap(bytes_);
}

}  // namespace tarvo::pictures
