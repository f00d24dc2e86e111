/*
 * Carries either a value or a failure text out of a function. A T or a Failure converts straight
 * into a Result, so a function can return either one; the caller tests ok() or the bool form
 * first, then reads the value or error().
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarvo::updates {

// A value or the failure text that travels to the page unchanged.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Reading the value of a failed result throws std::bad_variant_access, and so does error() on a
  // success.
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  [[nodiscard]] const std::string& error() const { return std::get<1>(state_).text; }
  [[nodiscard]] Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Has no content: a Status tells only success or failure.
struct Done {};
using Status = Result<Done>;
inline Status ok() { return Done{}; }

}  // namespace tarvo::updates
