/*
 * Fetches an update's package into memory, turning each chunk's length into a running count for
 * the progress sink, and hands the bytes on only once their signature verifies.
 */
#include "src/updates/download.h"

#include "src/updates/http_client.h"
#include "src/updates/minisign.h"
#include "src/updates/progress.h"

namespace tarvo::updates {

Expected<PackageBytes> fetch_package(const AvailableUpdate& update, const ProgressSink& progress) {
  std::uint64_t downloaded = 0;
  // Capturing by reference holds because download_body calls the observer only while it is itself
  // running.
  const ChunkObserver observer = [&](std::size_t length, std::optional<std::uint64_t> total) {
    downloaded += length;  // wraps at 2^64 like the count it reports
    if (progress) progress(progress_payload(downloaded, total));
  };
  auto bytes = download_body(update.download_url, update.settings.transport, observer);
  if (!bytes) return std::unexpected(bytes.error());
  if (Expected<void> verified = verify_package(*bytes, update.settings.public_key, update.signature); !verified)
    return std::unexpected(verified.error());
  return std::move(*bytes);
}

}  // namespace tarvo::updates
