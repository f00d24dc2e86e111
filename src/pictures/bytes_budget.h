#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::pictures {

// What the host may hold of pictures' original bytes at once, from the first byte read to the end of their
// decode: a bound on memory that slow reads, which hold almost nothing, do not use up.
class BytesInFlight {
 public:
  explicit BytesInFlight(std::uint64_t limit) : limit_(limit) {}

  // False, taking nothing, when `count` more would pass the limit.
  [[nodiscard]] bool take(std::uint64_t count);
  void give_back(std::uint64_t count);
  [[nodiscard]] std::uint64_t held() const;
  [[nodiscard]] std::uint64_t limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t held_ = 0;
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

  // Makes room for `total` bytes in all; false when the budget has none.
  [[nodiscard]] bool reserve(std::uint64_t total);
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
