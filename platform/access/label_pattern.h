#pragma once

// A window or webview label pattern. The only pattern the program grants is "main", and a
// pattern matches its own label exactly: no wildcards, no case folding.

#include <string>
#include <string_view>

namespace tarvo::acl {

class LabelPattern {
 public:
  explicit LabelPattern(std::string label) : label_(std::move(label)) {}

  [[nodiscard]] bool matches(std::string_view label) const { return label == label_; }
  bool operator==(const LabelPattern&) const = default;

 private:
  std::string label_;
};

}  // namespace tarvo::acl
