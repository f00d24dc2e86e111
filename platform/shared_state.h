#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace tarvo::platform {

// Values shared between commands, one per type, living as long as the application.
class SharedState {
 public:
  // Refuses a second value of the same type.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tarvo::platform
