// The shipped program's update values: fixed by the build, trusting the system's certificate
// store and the configuration's key.

#include "src/updates/install.h"
#include "src/updates/settings.h"

namespace tarvo::updates {

BuildValues build_values() {
  BuildValues values;
  values.manifest_url = TARVO_UPDATE_MANIFEST_URL;
  values.idle_seconds = TARVO_UPDATE_IDLE_SECONDS;
  values.manifest_seconds = TARVO_UPDATE_MANIFEST_SECONDS;
  values.min_bytes_per_second = TARVO_UPDATE_MIN_BYTES_PER_SECOND;
  values.max_bytes = TARVO_UPDATE_MAX_BYTES;
  values.manifest_max_bytes = TARVO_UPDATE_MANIFEST_MAX_BYTES;
  return values;
}

Expected<void> start_installer(const LaunchRequest& request) { return spawn_installer(request); }

}  // namespace tarvo::updates
