#include "platform/process_restart.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo::platform {

// The web engine's helper processes hang up only when their sockets close; one inherited by the
// restarted program would keep the old helpers alive for good.
void close_on_exec_all() {
  std::vector<int> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0' && fd > 2) fds.push_back(static_cast<int>(fd));
  }
  for (int fd : fds) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

std::string program_path_as_started(const std::vector<std::string>& start_args) {
  std::error_code error;
  // A path, as a shell or a launcher named it: kept absolute, so a restart after the folder
  // changed still finds it.
  if (!start_args.empty() && start_args.front().find('/') != std::string::npos) {
    const auto absolute = std::filesystem::absolute(start_args.front(), error);
    if (!error) return absolute.string();
  }
  // A bare name was looked up on PATH by whoever started us; the kernel knows where it led.
  // Read now, while it still names a file: a replaced binary leaves the old one "(deleted)".
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace tarvo::platform
