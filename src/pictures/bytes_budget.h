#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::pictures {

// What the host may hold of pictures' original bytes at once, from their first byte read (or a data URL's
// text, from when it is asked) to the end of their decode: a bound on memory counted in bytes that are
// there, never in what a server announces, so slow and stalled reads hold only what reached us.
class BytesInFlight {
 public:
  // `waiting_limit` bounds the bytes that wait for room in turn (data URLs, whose text is held already).
  explicit BytesInFlight(std::uint64_t limit, std::uint64_t waiting_limit = 0)
      : limit_(limit), waiting_limit_(waiting_limit) {}
  BytesInFlight(const BytesInFlight&) = delete;
  BytesInFlight& operator=(const BytesInFlight&) = delete;

  // False, taking nothing, when `count` more would leave less than `keep_free` of the limit, or when others
  // wait in turn and `keep_free` is not zero: those who wait are not overtaken.
  [[nodiscard]] bool take(std::uint64_t count, std::uint64_t keep_free = 0);
  void give_back(std::uint64_t count);

  using Granted = std::function<void(bool granted)>;
  // Takes `count` as soon as there is room, in the order asked, and then runs `granted(true)`: at once on
  // this thread, or on the thread that gives back the room. `granted(false)` when the budget closes first.
  // False, with `granted` never run, when the bytes waiting would pass their limit.
  [[nodiscard]] bool take_in_turn(std::uint64_t count, Granted granted);

  // Runs, outside the lock, after bytes are given back: whoever waits for room in its own way looks again.
  void on_given_back(std::function<void()> listener);
  // Answers every waiter with false; later ones are refused.
  void close();

  [[nodiscard]] std::uint64_t held() const;
  [[nodiscard]] std::uint64_t waiting() const;
  [[nodiscard]] std::uint64_t limit() const { return limit_; }

 private:
  struct Waiter {
    std::uint64_t count;
    Granted granted;
  };

  const std::uint64_t limit_;
  const std::uint64_t waiting_limit_;
  mutable std::mutex mutex_;
  std::uint64_t held_ = 0;
  std::uint64_t waiting_ = 0;
  std::deque<Waiter> waiters_;
  std::shared_ptr<std::function<void()>> listener_;
  bool closed_ = false;
};

// A picture's bytes with the share of the budget they hold, given back when they go.
class HeldBytes {
 public:
  HeldBytes() = default;
  explicit HeldBytes(std::shared_ptr<BytesInFlight> budget) : budget_(std::move(budget)) {}
  HeldBytes(HeldBytes&& other) noexcept;
  HeldBytes& operator=(HeldBytes&& other) noexcept;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { release(); }

  // Makes room for `total` bytes in all, leaving `keep_free` of the budget; false when it has none.
  [[nodiscard]] bool reserve(std::uint64_t total, std::uint64_t keep_free = 0);
  // Takes on `count` bytes already taken from the budget by someone else.
  void adopt(std::uint64_t count) { share_ += count; }
  // Holds exactly `total` from now, giving back what is over.
  void shrink_to(std::uint64_t total);
  [[nodiscard]] std::uint64_t reserved() const { return share_; }
  std::string& bytes() { return bytes_; }
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  void release();

  std::shared_ptr<BytesInFlight> budget_;
  std::uint64_t share_ = 0;
  std::string bytes_;
};

}  // namespace tarvo::pictures
