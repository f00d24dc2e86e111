// Update values of the rig's test builds, read from the environment the rig sets: its local
// HTTPS server, its per-run certificate authority and its per-run signing key. Never linked
// into the shipped program.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/json.h"
#include "src/updates/install.h"
#include "src/updates/settings.h"

namespace tarvo::updates {

namespace {

std::string env(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

}  // namespace

BuildValues build_values() {
  BuildValues values;
  values.manifest_url = env("TARVO_UPDATE_MANIFEST_URL", "https://127.0.0.1:9/public/Tarvo/latest.json");
  values.ca_file = env("TARVO_UPDATE_CA_FILE");
  if (const char* key = std::getenv("TARVO_UPDATE_PUBKEY")) values.public_key = key;
  if (const char* idle = std::getenv("TARVO_UPDATE_IDLE_SECONDS")) values.idle_seconds = std::strtol(idle, nullptr, 10);
  if (const char* whole = std::getenv("TARVO_UPDATE_MANIFEST_SECONDS"))
    values.manifest_seconds = std::strtol(whole, nullptr, 10);
  if (const char* floor = std::getenv("TARVO_UPDATE_MIN_BYTES_PER_SECOND"))
    values.min_bytes_per_second = std::strtol(floor, nullptr, 10);
  if (const char* cap = std::getenv("TARVO_UPDATE_MAX_BYTES")) values.max_bytes = std::strtoull(cap, nullptr, 10);
  if (const char* cap = std::getenv("TARVO_UPDATE_MANIFEST_MAX_BYTES"))
    values.manifest_max_bytes = std::strtoull(cap, nullptr, 10);
  return values;
}

#if TARVO_RIG_RECORD_LAUNCH
// Writes what would be started to the file the rig names, and reports a started installer.
Expected<void> start_installer(const LaunchRequest& request) {
  const std::string path = env("TARVO_UPDATE_LAUNCH_RECORD");
  if (path.empty()) return failure("TARVO_UPDATE_LAUNCH_RECORD is not set");
  OrderedJson record = OrderedJson::object();
  record["program"] = request.program.string();
  record["arguments"] = request.arguments;
  record["windowsParameters"] =
      request.windows_parameters ? OrderedJson(*request.windows_parameters) : OrderedJson(nullptr);
  record["folder"] = request.folder.string();
  std::ofstream out(path, std::ios::trunc);
  out << record.dump() << '\n';
  out.close();
  if (!out) return failure("failed to write the launch record: " + std::string(std::strerror(errno)));
  return {};
}
#else
Expected<void> start_installer(const LaunchRequest& request) { return spawn_installer(request); }
#endif

}  // namespace tarvo::updates
