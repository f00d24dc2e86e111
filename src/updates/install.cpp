#include "src/updates/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <sys/stat.h>

#include "platform/child_process.h"
#include "src/updates/zip_archive.h"

namespace tarvo::updates {

namespace {

std::unexpected<std::string> system_error(int err) { return failure(std::strerror(err)); }

// Removes the folder again unless the installer was prepared in it.
struct FolderCleanup {
  std::filesystem::path folder;
  bool keep = false;
  ~FolderCleanup() {
    if (keep || folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Expected<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return system_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return system_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return system_error(errno);
  return {};
}

bool starts_with_elf(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {};
  const ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The file name of an entry that extracts into the folder itself ("setup", "./setup"), or none.
std::optional<std::string> top_level_name(std::string_view name) {
  std::optional<std::string> found;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (found) return std::nullopt;
    found = std::string(part);
  }
  return found;
}

// The archive's installer: its first top-level file, in the archive's own order, that this
// platform can run. The folder's listing order is the file system's and may differ from run to
// run; the archive's order is the one its maker chose.
Expected<std::filesystem::path> archive_installer(std::span<const std::uint8_t> archive,
                                                  const std::filesystem::path& folder, const TargetPlatform& platform,
                                                  PackageKind& kind) {
  auto entries = read_zip_directory(archive);
  if (!entries) return std::unexpected(entries.error());
  for (const ZipEntry& entry : *entries) {
    if (entry.directory || entry.link) continue;
    const auto name = top_level_name(entry.name);
    if (!name) continue;
    const std::filesystem::path path = folder / *name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string extension = path.has_extension() ? path.extension().string().substr(1) : "";
    for (const auto& wanted : platform.archive_extensions) {
      if (extension == wanted) {
        kind = wanted == "msi" ? PackageKind::msi : PackageKind::nsis;
        return path;
      }
    }
    if (platform.archive_entry_is_elf && starts_with_elf(path)) {
      kind = PackageKind::elf;
      return path;
    }
  }
  return failure(kBinaryNotFoundText);
}

}  // namespace

Expected<LaunchRequest> prepare_installer(const AvailableUpdate& update, std::span<const std::uint8_t> bytes,
                                          const std::vector<std::string>& forwarded,
                                          const std::filesystem::path& temp_root) {
  const UpdaterSettings& settings = update.settings;
  const TargetPlatform& platform = settings.platform ? *settings.platform : build_platform();
  const auto detected = detect_package_kind(bytes, platform);
  if (!detected) return failure(kInvalidBinaryText);
  PackageKind kind = *detected;

  // Names come from the parsed version only, never from the manifest's own text.
  const std::string version = update.version.text();
  std::string pattern = (temp_root / (temp_folder_prefix(settings.package_name, version) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return system_error(errno);
  FolderCleanup cleanup{pattern};
  const std::filesystem::path folder = pattern;

  std::filesystem::path installer;
  if (kind == PackageKind::zip) {
    if (Expected<void> s = extract_zip(bytes, folder); !s) return std::unexpected(s.error());
    auto found = archive_installer(bytes, folder, platform, kind);
    if (!found) return std::unexpected(found.error());
    installer = *found;
    if (kind == PackageKind::elf && ::chmod(installer.c_str(), 0700) != 0) return system_error(errno);
  } else {
    installer = folder / installer_file_name(settings.package_name, version, kind);
    if (Expected<void> s = write_new_file(installer, bytes, kind == PackageKind::elf ? 0700 : 0600); !s)
      return std::unexpected(s.error());
  }

  LaunchRequest request;
  request.folder = folder;
  switch (kind) {
    case PackageKind::elf:
      request.program = installer;
      request.arguments = forwarded;
      break;
    case PackageKind::nsis:
      request.program = installer;
      request.windows_parameters =
          join_parameters(nsis_parameters(settings.install_mode, forwarded, settings.installer_args));
      break;
    case PackageKind::msi:
      request.program = msiexec_path(std::getenv("SYSTEMROOT"));
      request.windows_parameters = join_parameters(
          msi_parameters(installer.string(), settings.install_mode, forwarded, settings.installer_args));
      break;
    case PackageKind::zip:
      break;
  }
  cleanup.keep = true;
  return request;
}

Expected<void> spawn_installer(const LaunchRequest& request) {
  if (request.windows_parameters) return failure("this installer can only be started on Windows");
  platform::ChildStart start{.program = request.program.string(), .arguments = request.arguments};
  // Nothing of this process but its output streams goes along; a session of its own, so the installer
  // outlives the program it replaces.
  start.streams = {platform::ChildStream::nothing(), platform::ChildStream::inherited(),
                   platform::ChildStream::inherited()};
  start.new_session = true;
  // A failed exec comes back as the failure: a start that did not happen is never reported as one.
  if (const auto started = platform::start_child(start); !started)
    return failure("failed to start the installer: " + std::string(std::strerror(started.error().error)));
  return {};
}

}  // namespace tarvo::updates
