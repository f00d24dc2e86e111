/*
 * Starts a child process through posix_spawn. start_child checks the texts, prepares the file
 * actions, the attributes and the argument and environment arrays, then passes them all to one
 * spawn call. The first step that fails ends it with that step's error number and name. The spawn
 * objects release themselves on every return path. Nothing here waits for the child, so reaping it
 * is left to the caller.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace tarvo::platform {

namespace {

// One posix_spawn object, destroyed only when its set-up succeeded.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  // A copy would make two destructors destroy the same spawn object.
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_{};
  bool ok_ = false;
};
using FileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::unexpected<ChildStartFailure> failed(int error, std::string step) {
  return std::unexpected(ChildStartFailure{error, std::move(step)});
}

// The result points into `texts`, which must outlive it and stay unchanged. The closing null marks
// the end of the list for the system, so an empty input still gives one element.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ChildStartFailure::text() const { return step + ": " + std::strerror(error); }

std::expected<pid_t, ChildStartFailure> start_child(const ChildStart& start) {
  // The program and its arguments reach the system as C strings: an embedded NUL would name another.
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(start.program)) return failed(EINVAL, "the program's name");
  for (const auto& argument : start.arguments)
    if (has_nul(argument)) return failed(EINVAL, "an argument");

  FileActions actions;
  if (!actions.ok()) return failed(ENOMEM, "file actions");
  // An inherited stream adds no action, so the child keeps whatever this process has under that
  // number.
  for (int stream = 0; stream < 3; ++stream) {
    const ChildStream& how = start.streams[static_cast<std::size_t>(stream)];
    int error = 0;
    if (how.kind == ChildStream::Kind::nothing)
      error =
          posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (how.kind == ChildStream::Kind::descriptor)
      // The child's copy loses close-on-exec through dup2 (glibc clears it when both are the same).
      error = posix_spawn_file_actions_adddup2(actions.get(), how.fd, stream);
    if (error) return failed(error, "the child's standard streams");
  }
  // The child performs its file actions in the order they were added. Closing from 3 upwards must
  // come after the dup2 steps, whose source descriptors would otherwise already be gone.
  if (start.close_others)
    if (const int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3))
      return failed(error, "closing the child's other descriptors");

  Attributes attributes;
  if (!attributes.ok()) return failed(ENOMEM, "spawn attributes");
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (const int error = posix_spawnattr_setsigdefault(attributes.get(), &all))
    return failed(error, "the child's signal handling");
  if (const int error = posix_spawnattr_setsigmask(attributes.get(), &none))
    return failed(error, "the child's signal mask");
  // The two signal sets stored above take effect only when their flags are set as well.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (start.new_session) flags |= POSIX_SPAWN_SETSID;
  if (const int error = posix_spawnattr_setflags(attributes.get(), flags)) return failed(error, "spawn flags");

  // The program's name as given becomes argv[0]; the caller's arguments follow from argv[1].
  std::vector<std::string> argument_texts{start.program};
  argument_texts.insert(argument_texts.end(), start.arguments.begin(), start.arguments.end());
  auto argv = pointers(argument_texts);
  std::vector<std::string> environment_texts = start.environment.value_or(std::vector<std::string>{});
  auto own_environment = pointers(environment_texts);
  // An environment that is present but empty starts the child with no variables; only an absent
  // one passes on `environ`.
  char* const* envp = start.environment ? own_environment.data() : environ;

  pid_t pid = 0;
  // glibc reports a failed exec (missing file, no permission, a folder) as the result.
  const int error = start.search_path
                        ? posix_spawnp(&pid, start.program.c_str(), actions.get(), attributes.get(), argv.data(), envp)
                        : posix_spawn(&pid, start.program.c_str(), actions.get(), attributes.get(), argv.data(), envp);
  // The spawn calls return the error number itself rather than setting errno, and pid is
  // meaningful only when that is 0.
  if (error) return failed(error, "starting " + start.program);
  return pid;
}

}  // namespace tarvo::platform
