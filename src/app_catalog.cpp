#include "src/app_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/utf8.h"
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

// A catalog is a few entries; anything near this size is not one, and reading it whole would
// hold the window up.
constexpr std::size_t kMaxCatalogBytes = 16 * 1024 * 1024;

// The whole file, or the reason it could not be read. Only a regular file is read: a FIFO or a
// device named catalog.json would block the window's thread, so the open does not wait and the
// kind of file is checked on the open descriptor, which nobody can swap underneath.
bool read_file(const std::filesystem::path& file, std::string& out, std::string& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const auto fail = [&](std::string why) {
    error = std::move(why);
    ::close(fd);
    return false;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto too_large = [] { return "the file is larger than " + std::to_string(kMaxCatalogBytes >> 20) + " MiB"; };
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxCatalogBytes) return fail(too_large());
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > kMaxCatalogBytes) return fail(too_large());
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

host::Outcome read_catalog(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return host::Outcome::success(OrderedJson::array());
  const std::filesystem::path file = data_dir / kCatalogFileName;

  if (!metadata_ok(file)) {
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);
    write_default_if_absent(file);
  }
  if (!metadata_ok(file)) return host::Outcome::success(OrderedJson::array());

  std::string text;
  std::string error;
  if (!read_file(file, text, error)) return host::Outcome::failure("read catalog: " + error);
  if (!platform::is_valid_utf8(text)) return host::Outcome::failure("read catalog: stream did not contain valid UTF-8");

  ParsedCatalog parsed = parse_catalog(text);
  if (!parsed.ok()) return host::Outcome::failure("parse catalog: " + parsed.error);
  return host::Outcome::success(catalog_json(parsed.entries));
}

host::Outcome read_catalog(platform::AppHandle& app) { return read_catalog(app.data_dir()); }

}  // namespace tarvo::app_catalog
