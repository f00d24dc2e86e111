#include "update_test_build.h"

#include "src/updates/settings.h"

namespace tarvo::testing {

InstallerStarts& InstallerStarts::instance() {
  static InstallerStarts starts;
  return starts;
}

}  // namespace tarvo::testing

namespace tarvo::updates {

BuildValues build_values() {
  BuildValues values;
  values.manifest_url = "https://127.0.0.1:9/public/Tarvo/latest.json";
  return values;
}

Expected<void> start_installer(const LaunchRequest& request) {
  auto& starts = testing::InstallerStarts::instance();
  std::lock_guard<std::mutex> hold(starts.mutex);
  if (starts.refuse_with) return failure(*starts.refuse_with);
  starts.requests.push_back(request);
  return {};
}

}  // namespace tarvo::updates
