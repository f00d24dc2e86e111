#pragma once

// The unit tests' own update values: a manifest URL where nothing answers (no test reaches
// the network by accident) and an installer start that only records what it was asked.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/updates/install.h"

namespace tarvo::testing {

struct InstallerStarts {
  std::mutex mutex;
  std::vector<updates::LaunchRequest> requests;
  std::optional<std::string> refuse_with;  // set: the start fails with this text

  static InstallerStarts& instance();
  void reset() {
    std::lock_guard<std::mutex> hold(mutex);
    requests.clear();
    refuse_with.reset();
  }
};

}  // namespace tarvo::testing
