#include "src/app_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/utf8.h"
#include "platform/whole_file.h"
#include "src/app_catalog_json.h"

namespace tarvo::app_catalog {

namespace {

bool metadata_ok(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Exclusive create: whatever appeared at the path meanwhile, a user's file or another
// instance's default, is left alone.
void write_default_if_absent(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  bool ok = true;
  while (written < DEFAULT_CATALOG.size()) {
    const ssize_t n = ::write(fd, DEFAULT_CATALOG.data() + written, DEFAULT_CATALOG.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // A cut-off default would fail to parse on every later call; this file is ours, so remove
  // it and let the next call try again.
  if (!ok) ::unlink(file.c_str());
}

}  // namespace

host::Outcome read_catalog(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return host::Outcome(OrderedJson::array());
  const std::filesystem::path file = data_dir / kCatalogFileName;

  if (!metadata_ok(file)) {
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);
    write_default_if_absent(file);
  }
  if (!metadata_ok(file)) return host::Outcome(OrderedJson::array());

  const auto text = platform::read_whole_file(file);
  if (!text) return failure("read catalog: " + text.error());
  if (!platform::is_valid_utf8(*text)) return failure("read catalog: stream did not contain valid UTF-8");

  const auto entries = parse_catalog(*text);
  if (!entries) return failure("parse catalog: " + entries.error());
  return host::Outcome(catalog_json(*entries));
}

host::Outcome read_catalog(platform::AppHandle& app) { return read_catalog(app.data_dir()); }

}  // namespace tarvo::app_catalog
