/*
 * Makes folders and files private to their owner, either at creation or by taking the group and
 * other bits off later. The functions share no state and go by what the file system reports, and
 * chmod is tried only on entries the effective user owns.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvo::platform {

bool make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  // EEXIST also comes back for a plain file of that name, so the stat below decides.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A folder made by an earlier version, or by hand, is tightened; one that is not ours is left alone.
  if ((st.st_mode & 0077) != 0 && st.st_uid == ::geteuid()) return ::chmod(folder.c_str(), st.st_mode & 07700) == 0;
  return true;
}

bool tighten_tree(const std::filesystem::path& folder) {
  bool all = true;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // 0755 & 07700 leaves 0700, and 0644 leaves 0600.
    if ((st.st_mode & 0077) != 0 && ::chmod(it->path().c_str(), st.st_mode & 07700) != 0) all = false;
  }
  return all && !ec;
}

void create_private_file(const std::filesystem::path& file) {
  // O_EXCL makes the open fail on a taken name, which leaves that file untouched.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace tarvo::platform
