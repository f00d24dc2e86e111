#include "src/app_catalog.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/private_files.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"
#include "src/app_catalog_json.h"

namespace tarvo::app_catalog {

namespace {

bool metadata_ok(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes what was written to the folder's entries durable: without it a crash can leave the
// new name pointing at a file whose bytes never reached the disk.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the whole temporary file the catalog's name unless that name exists. A link never
// replaces a name; where the file system has no hard links, a rename that refuses to replace one
// does the same.
bool publish_once(const std::string& temp, const std::filesystem::path& file) {
  if (::link(temp.c_str(), file.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0;
}

// The default is written whole under a name of its own in the same folder, synced, then
// published: another instance starting at the same moment sees no catalog or the whole one,
// never a file still being written, and a crash at any point leaves no catalog or the whole
// one, never an empty file that every later start would fail to read. Whatever appeared at the
// path meanwhile, a user's file or another instance's default, is left alone.
void write_default_if_absent(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  name.insert(0, 1, '.');
  name.append(".XXXXXX");
  std::string temp = (file.parent_path() / name).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  bool ok = write_all(fd, DEFAULT_CATALOG) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && publish_once(temp, file)) sync_folder(file.parent_path());
  ::unlink(temp.c_str());  // after a rename the name is gone already
}

// A catalog is a few entries; anything near this size is not one, and reading it whole would
// hold the window up.
constexpr std::size_t kMaxCatalogBytes = 16 * 1024 * 1024;

}  // namespace

host::Outcome read_catalog(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return host::Outcome(OrderedJson::array());
  const std::filesystem::path file = data_dir / kCatalogFileName;

  if (!metadata_ok(file)) {
    platform::make_private_folder(data_dir);
    write_default_if_absent(file);
  }
  if (!metadata_ok(file)) return host::Outcome(OrderedJson::array());

  const auto text = platform::read_regular_file(file, kMaxCatalogBytes);
  if (!text) return failure("read catalog: " + text.error());
  if (!platform::is_valid_utf8(*text)) return failure("read catalog: stream did not contain valid UTF-8");

  const auto entries = parse_catalog(*text);
  if (!entries) return failure("parse catalog: " + entries.error());
  return host::Outcome(catalog_json(*entries));
}

host::Outcome read_catalog(platform::AppHandle& app) { return read_catalog(app.data_dir()); }

}  // namespace tarvo::app_catalog
