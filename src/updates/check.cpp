#include "src/updates/check.h"

#include "src/updates/http_client.h"
#include "src/updates/manifest.h"

namespace tarvo::updates {

Expected<std::optional<AvailableUpdate>> check_manifest(const UpdaterSettings& updater) {
  Transport transport = updater.transport;
  transport.max_bytes = updater.manifest_max_bytes;
  transport.body_name = "the update manifest";
  // A manifest is small enough for a deadline; any byte at all keeps it from counting as stalled
  // before then.
  transport.deadline_seconds = updater.manifest_seconds;
  transport.min_bytes_per_second = 1;
  auto response = http_get(updater.manifest_url, "application/json", transport);
  if (!response) return std::unexpected(response.error());
  if (response->status == 204) return std::optional<AvailableUpdate>();
  if (response->status < 200 || response->status > 299) return failure(kNoValidReleaseText);
  return decide_update(updater, std::move(response->body));
}

Expected<std::optional<AvailableUpdate>> decide_update(const UpdaterSettings& updater, std::string body) {
  auto manifest = read_manifest(body);
  if (!manifest) return std::unexpected(manifest.error());
  auto current = platform::parse_version(updater.current_version);
  if (!current) return failure("invalid running version: " + current.error());
  // The platform entry is looked up whatever the version says, so a manifest that does not
  // serve this platform fails even when it offers nothing newer.
  auto entry = select_platform(*manifest, updater.platform->keys);
  if (!entry) return std::unexpected(entry.error());
  if (platform::compare_versions(manifest->version, *current) <= 0) return std::optional<AvailableUpdate>();
  AvailableUpdate update{
      manifest->version, current->text(),  manifest->notes, manifest->pub_date,
      entry->url,        entry->signature, std::move(body), updater,
  };
  return std::optional<AvailableUpdate>(std::move(update));
}

OrderedJson app_update_json(const AvailableUpdate& update) {
  OrderedJson out = OrderedJson::object();
  out["version"] = update.version.text();
  out["currentVersion"] = update.current_version;
  out["notes"] = update.notes ? OrderedJson(*update.notes) : OrderedJson(nullptr);
  out["date"] = update.pub_date ? OrderedJson(display_date(*update.pub_date)) : OrderedJson(nullptr);
  return out;
}

}  // namespace tarvo::updates
